#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>

namespace velto {

// A button on a notification: the key the server reports back when it is
// clicked, the label it shows, and what the click does (on the main thread).
struct NotificationAction {
  QString key;
  QString label;
  std::function<void()> invoked;
};

// What a notification tells: how things went, or a problem the user should
// know of (a failed upload, a recording that stopped), shown with a warning
// icon instead of the microphone.
enum class NotificationKind { information, problem };

// The desktop's notifications. Main thread only.
class Notifier {
 public:
  virtual ~Notifier() = default;

  // Posts a notification from "Velto" at once, without sound. Where the desktop
  // shows actions, `actions` become its buttons and `onClick` runs when the
  // notification itself is clicked; elsewhere it goes without them. Fire and
  // forget: a missing or failing notification service is not reported.
  virtual void send(const QString& title, const QString& body, QList<NotificationAction> actions = {},
                    std::function<void()> onClick = {}, NotificationKind kind = NotificationKind::information) = 0;

  // Whether notifications can be shown: true, or an error with the reason.
  // Answers on the main thread, unless `context` is gone by then.
  virtual void requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const = 0;
};

// The notifications of the desktop this build is made for (D-Bus
// org.freedesktop.Notifications on Linux; the log where the build has none).
std::shared_ptr<Notifier> makeDesktopNotifier();

}  // namespace velto
