#pragma once

#include "support/ReceivedNotification.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QVariantMap>

namespace velto::test {

// A notification service on its own connection to the test's session bus,
// recording every notification it is sent and announcing `capabilities`.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit FakeNotificationServer(QStringList capabilities = {QStringLiteral("body")});
  ~FakeNotificationServer() override;
  bool isRegistered() const { return m_registered; }
  const QList<ReceivedNotification>& received() const { return m_received; }
  int capabilityQuestions() const { return m_capabilityQuestions; }

  // What a server emits when the user clicks an action (key "default": the
  // notification itself), and when a notification goes away.
  void invokeAction(uint id, const QString& key) { emitActionInvoked(m_connection, id, key); }
  void closeNotification(uint id);
  // ActionInvoked as anyone on the bus can emit it.
  static void emitActionInvoked(QDBusConnection from, uint id, const QString& key);

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  QStringList GetCapabilities();

 private:
  QDBusConnection m_connection;
  QStringList m_capabilities;
  bool m_registered = false;
  int m_capabilityQuestions = 0;
  QList<ReceivedNotification> m_received;
};

}  // namespace velto::test
