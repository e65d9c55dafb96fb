/*
 * Stands in for desktop notifications by writing each one to the notifications category, the body
 * through redact; actions, click handler and kind are dropped.
 */
#include "platform/LoggedNotifier.h"

#include "platform/Log.h"

#include <QTimer>

namespace velto {

void LoggedNotifier::send(const QString& title, const QString& body, QList<NotificationAction>,
                          std::function<void()>, NotificationKind) {
  qCInfo(lcNotifications, "Notification: %s: %s", VELTO_TEXT(title), VELTO_PRIVATE(body));
}

void LoggedNotifier::requestPermission(QObject* context,
                                       std::function<void(std::expected<bool, QString>)> done) const {
  // Answers on a later event-loop turn, never at once; nothing runs if context is gone by then.
  QTimer::singleShot(0, context, [done = std::move(done)] { done(true); });
}

std::shared_ptr<Notifier> makeDesktopNotifier() { return std::make_shared<LoggedNotifier>(); }

}  // namespace velto
