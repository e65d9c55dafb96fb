/*
 * Records notifications in memory as a desktop would receive them, and plays clicks back. send
 * stores each notification and its actions under the next id. invokeAction looks those actions up
 * by id and runs the matching one from the event loop. requestPermission always grants.
 */
#include "support/RecordingNotifier.h"

#include <QTimer>

namespace velto::test {

void RecordingNotifier::send(const QString& title, const QString& body, QList<NotificationAction> actions,
                             std::function<void()> onClick, NotificationKind kind) {
  // A click handler becomes a "default" action with an empty label, put first, as for a click on
  // the notification itself.
  if (onClick) actions.prepend({QStringLiteral("default"), QString(), std::move(onClick)});
  QStringList keysAndLabels;
  for (const NotificationAction& action : actions) keysAndLabels << action.key << action.label;
  // Ids start at 1, so id n indexes m_received and m_actions at n - 1.
  const auto id = uint(m_received.size() + 1);
  const QString icon = kind == NotificationKind::problem ? QStringLiteral("dialog-warning")
                                                         : QStringLiteral("audio-input-microphone");
  m_received.append({id, QStringLiteral("Velto"), 0, icon, title, body, keysAndLabels, {}, -1});
  m_actions.append(std::move(actions));
}

void RecordingNotifier::requestPermission(QObject* context,
                                          std::function<void(std::expected<bool, QString>)> done) const {
  // The grant arrives on a later event-loop turn, and is never delivered if context is destroyed
  // first.
  QTimer::singleShot(0, context, [done = std::move(done)] { done(true); });
}

void RecordingNotifier::invokeAction(uint id, const QString& key) {
  // Id 0, an unknown id or an unknown key does nothing.
  if (id == 0 || id > uint(m_actions.size())) return;
  for (const NotificationAction& action : m_actions.at(id - 1)) {
    if (action.key != key) continue;
    // Later, as a click comes from the event loop; the action may send more.
    QTimer::singleShot(0, [run = action.invoked] {
      // Empty actions are skipped.
      if (run) run();
    });
    return;
  }
}

}  // namespace velto::test
