#pragma once

#include "platform/Notifications.h"

namespace velto {

// Notifications where the build has no notification service: each one is a
// line in the log ("Notification: TITLE: BODY"), without buttons.
class LoggedNotifier : public Notifier {
 public:
  void send(const QString& title, const QString& body, QList<NotificationAction> actions = {},
            std::function<void()> onClick = {}, NotificationKind kind = NotificationKind::information) override;
  // Always granted: the log is always there.
  void requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const override;
};

}  // namespace velto
