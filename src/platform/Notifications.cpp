/*
 * Posts desktop notifications over a D-Bus connection and checks whether a notification service
 * can be reached. send builds one Notify call and does not wait for its answer. requestPermission
 * chains two asynchronous bus queries, the second only when the first finds no running owner, and
 * reports once through done.
 */
#include "platform/Notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace velto {

namespace {
// The service and its interface share this name, so it is passed as both.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

Notifier::Notifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

void Notifier::send(const QString& title, const QString& body) const {
  QDBusMessage notify = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
  // Sound is suppressed, and the desktop entry lets the server match the notification to the
  // program's launcher.
  const QVariantMap hints{{QStringLiteral("suppress-sound"), true}, {QStringLiteral("desktop-entry"), QStringLiteral("velto")}};
  // Notify arguments in order: application name, replaces id 0 (a new notification), icon,
  // summary, body, no actions, hints, and timeout -1, which leaves the expiry to the server.
  notify << QStringLiteral("Velto") << uint(0) << QStringLiteral("audio-input-microphone") << title << body
         << QStringList() << hints << int(-1);
  m_bus.asyncCall(notify);
}

void Notifier::requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const {
  // This outcome is answered before the function returns; the other outcomes come later from the
  // event loop.
  if (!m_bus.isConnected()) {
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

  // The watchers are children of context, so if it is destroyed first they go with it and done
  // never runs.
  auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(running), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [bus = m_bus, activatable, done = std::move(done), context](QDBusPendingCallWatcher* call) mutable {
                     call->deleteLater();
                     const QDBusPendingReply<bool> hasOwner = *call;
                     if (hasOwner.isError()) return done(std::unexpected(hasOwner.error().message()));
                     if (hasOwner.value()) return done(true);
                     auto* second = new QDBusPendingCallWatcher(bus.asyncCall(activatable), context);
                     QObject::connect(second, &QDBusPendingCallWatcher::finished, context,
                                      [done = std::move(done)](QDBusPendingCallWatcher* list) {
                                        list->deleteLater();
                                        const QDBusPendingReply<QStringList> names = *list;
                                        if (names.isError()) return done(std::unexpected(names.error().message()));
                                        if (names.value().contains(service)) return done(true);
                                        // A service that is neither running nor activatable is
                                        // reported as an error, never as false.
                                        done(std::unexpected(QStringLiteral("No notification service on the session bus")));
                                      });
                   });
}

}  // namespace velto
