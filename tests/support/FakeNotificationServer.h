#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QVariantMap>

namespace velto::test {

struct ReceivedNotification {
  QString appName;
  uint replacesId;
  QString icon;
  QString summary;
  QString body;
  QStringList actions;
  QVariantMap hints;
  int timeout;
};

// A notification service on its own connection to the test's session bus,
// recording every notification it is sent.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  FakeNotificationServer();
  ~FakeNotificationServer() override;
  bool isRegistered() const { return m_registered; }
  const QList<ReceivedNotification>& received() const { return m_received; }

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
  QStringList GetCapabilities();

 private:
  QDBusConnection m_connection;
  bool m_registered = false;
  QList<ReceivedNotification> m_received;
};

}  // namespace velto::test
