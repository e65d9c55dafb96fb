#pragma once

#include "platform/Notifications.h"
#include "support/ReceivedNotification.h"

namespace velto::test {

// Notifications kept in the test, for builds without a notification service
// to send them to: each is recorded as a desktop that shows actions would
// receive it, and invokeAction() clicks one of its buttons.
class RecordingNotifier final : public Notifier {
 public:
  void send(const QString& title, const QString& body, QList<NotificationAction> actions = {},
            std::function<void()> onClick = {}, NotificationKind kind = NotificationKind::information) override;
  void requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const override;

  const QList<ReceivedNotification>& received() const { return m_received; }
  void invokeAction(uint id, const QString& key);

 private:
  QList<ReceivedNotification> m_received;
  QList<QList<NotificationAction>> m_actions;  // by id - 1
};

}  // namespace velto::test
