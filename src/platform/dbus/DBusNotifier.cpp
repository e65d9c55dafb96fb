/*
 * Posts desktop notifications through org.freedesktop.Notifications, with buttons where the server
 * shows them, and routes clicks back to their actions. send holds notifications until the server's
 * capabilities are known. askCapabilities sends one GetCapabilities at a time, subscribes to
 * ActionInvoked and NotificationClosed when actions are shown, then posts what was held, in order.
 * post remembers the actions of each notification that has buttons, by server id and sender, and
 * the two slots find them through shownBy and forget them on close. requestPermission separately
 * checks for a running or activatable service.
 */
#include "platform/dbus/DBusNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <utility>

namespace velto {

namespace {
// The service and its interface share this name, so it is passed as both.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
// The key servers report for a click on the notification itself.
const QString defaultAction = QStringLiteral("default");
}  // namespace

DBusNotifier::DBusNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

void DBusNotifier::send(const QString& title, const QString& body, QList<NotificationAction> actions,
                        std::function<void()> onClick, NotificationKind kind) {
  // The click handler becomes the first action, under the default key with an empty label; a
  // server that shows no actions never gets it.
  if (onClick) actions.prepend({defaultAction, QString(), std::move(onClick)});
  Notification notification{title, body, std::move(actions), kind};
  // Once the server has answered, its capabilities are kept for the life of the object, and only
  // an unknown or pending answer leads to queueing.
  if (m_capabilities == Capabilities::known) return post(notification);
  // Held until the server has said whether it shows actions, in the order sent.
  m_waitingForCapabilities << std::move(notification);
  askCapabilities();
}

void DBusNotifier::askCapabilities() {
  // One query at a time: notifications sent while it is pending only join the queue.
  if (m_capabilities == Capabilities::asking) return;
  m_capabilities = Capabilities::asking;
  const QDBusMessage ask = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QStringList> capabilities = *call;
    // Only an answer is kept: a service that starts later is asked at the next notification.
    m_capabilities = capabilities.isError() ? Capabilities::unknown : Capabilities::known;
    // An error answer leaves actions off, so the queued notifications go out without buttons.
    m_showsActions = !capabilities.isError() && capabilities.value().contains(QStringLiteral("actions"));
    if (m_showsActions) {
      // Qt passes on only signals whose sender is the service's current owner.
      m_bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint,QString,QDBusMessage)));
      m_bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint,uint,QDBusMessage)));
    }
    // The queue is taken out in one step, so every held notification is posted exactly once, in
    // the order sent.
    for (const Notification& notification : std::exchange(m_waitingForCapabilities, {})) post(notification);
  });
}

void DBusNotifier::post(const Notification& notification) {
  QStringList actions;
  // Actions go as key and label pairs in one flat list: a click handler plus an "open" button
  // labelled "Open" gives [default, "", open, Open].
  if (m_showsActions)
    for (const NotificationAction& action : notification.actions) actions << action.key << action.label;
  QDBusMessage notify = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("suppress-sound"), true}, {QStringLiteral("desktop-entry"), QStringLiteral("velto")}};
  // Problems show a warning icon, everything else the microphone.
  const QString icon = notification.kind == NotificationKind::problem ? QStringLiteral("dialog-warning")
                                                                      : QStringLiteral("audio-input-microphone");
  // Notify arguments in order: application name, replaces id 0 (a new notification), icon,
  // summary, body, actions, hints, and timeout -1, which leaves the expiry to the server.
  notify << QStringLiteral("Velto") << uint(0) << icon << notification.title
         << notification.body << actions << hints << int(-1);
  // Without buttons there is nothing to match later, so the answer is not awaited.
  if (actions.isEmpty()) {
    m_bus.asyncCall(notify);
    return;
  }
  // The id the server answers with is how its signals name this notification.
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, actions = notification.actions](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            const QDBusPendingReply<uint> id = *call;
            // The sender's unique name is stored with the actions so that signals from a later
            // owner of the service do not match; a failed Notify leaves nothing behind.
            if (!id.isError()) m_shown[id.value()] = Shown{call->reply().service(), actions};
          });
}

// Ids are the server's: one that was replaced since may hand out the same
// numbers to other programs' notifications.
const DBusNotifier::Shown* DBusNotifier::shownBy(uint id, const QDBusMessage& signal) const {
  const auto shown = m_shown.find(id);
  // Example: id 7 stored for sender ":1.40" matches an ActionInvoked for 7 from ":1.40" but not
  // one for 7 from ":1.52".
  return shown != m_shown.end() && shown->second.server == signal.service() ? &shown->second : nullptr;
}

void DBusNotifier::actionInvoked(uint id, const QString& key, const QDBusMessage& signal) {
  const Shown* shown = shownBy(id, signal);
  if (!shown) return;
  // The first action with the key runs; a later action with the same key is never reached.
  for (const NotificationAction& action : shown->actions) {
    if (action.key != key) continue;
    const std::function<void()> run = action.invoked;  // the action may post or close notifications
    if (run) run();
    return;
  }
}

void DBusNotifier::notificationClosed(uint id, uint, const QDBusMessage& signal) {
  // The close reason is not used: any reason forgets the entry, and a signal from another sender
  // leaves it in place.
  if (shownBy(id, signal)) m_shown.erase(id);
}

void DBusNotifier::requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const {
  if (!m_bus.isConnected()) {
    // This outcome is answered before the function returns; the other outcomes come later from the
    // event loop.
    done(std::unexpected(QStringLiteral("No session bus: ") + m_bus.lastError().message()));
    return;
  }
  // Running services and those the bus can start on demand both count.
  const QDBusMessage activatable = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  const QDBusMessage running = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner")) << service;

  // The watchers belong to context, so if it is destroyed first no answer is given.
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(running), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [bus = m_bus, activatable, done = std::move(done), context](QDBusPendingCallWatcher* call) mutable {
                     call->deleteLater();
                     const QDBusPendingReply<bool> hasOwner = *call;
                     if (hasOwner.isError()) return done(std::unexpected(hasOwner.error().message()));
                     // A running owner is enough; only otherwise is the list of activatable names
                     // fetched.
                     if (hasOwner.value()) return done(true);
                     auto* second = new QDBusPendingCallWatcher(bus.asyncCall(activatable), context);
                     QObject::connect(second, &QDBusPendingCallWatcher::finished, context,
                                      [done = std::move(done)](QDBusPendingCallWatcher* list) {
                                        list->deleteLater();
                                        const QDBusPendingReply<QStringList> names = *list;
                                        if (names.isError()) return done(std::unexpected(names.error().message()));
                                        if (names.value().contains(service)) return done(true);
                                        // Neither running nor activatable: an error, never false.
                                        done(std::unexpected(QStringLiteral("No notification service on the session bus")));
                                      });
                   });
}

std::shared_ptr<Notifier> makeDesktopNotifier() { return std::make_shared<DBusNotifier>(); }

}  // namespace velto
