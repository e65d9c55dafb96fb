#pragma once

#include "platform/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <map>

namespace velto {

// Desktop notifications through org.freedesktop.Notifications on the session
// bus. Main thread only.
class DBusNotifier : public QObject, public Notifier {
  Q_OBJECT

 public:
  explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

  // Posts a notification from "Velto" at once, without sound. Where the server
  // shows actions (it lists "actions" among its capabilities), `actions` become
  // its buttons and `onClick` runs when the notification itself is clicked;
  // elsewhere it goes without them. Fire and forget: a missing or failing
  // notification service is not reported.
  void send(const QString& title, const QString& body, QList<NotificationAction> actions = {},
            std::function<void()> onClick = {}, NotificationKind kind = NotificationKind::information) override;

  // Whether notifications can be shown: true when a notification service is on
  // the bus or can be started by it; an error (with the reason) when there is
  // none. Answers on the main thread, unless `context` is gone by then.
  void requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const override;

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& key, const QDBusMessage& signal);
  void notificationClosed(uint id, uint reason, const QDBusMessage& signal);

 private:
  struct Notification {
    QString title;
    QString body;
    QList<NotificationAction> actions;  // the click on the notification itself first, as "default"
    NotificationKind kind;
  };
  // A notification shown with actions, until the server says it is closed.
  struct Shown {
    QString server;  // the unique bus name that gave it its id
    QList<NotificationAction> actions;
  };

  void askCapabilities();
  void post(const Notification& notification);
  const Shown* shownBy(uint id, const QDBusMessage& signal) const;

  QDBusConnection m_bus;
  enum class Capabilities { unknown, asking, known };
  Capabilities m_capabilities = Capabilities::unknown;
  bool m_showsActions = false;
  QList<Notification> m_waitingForCapabilities;  // sent while the server was being asked
  std::map<uint, Shown> m_shown;
};

}  // namespace velto
