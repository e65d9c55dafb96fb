/*
 * Plays the desktop notification service on a connection of its own to the session bus. The
 * constructor exports this object's slots at the notifications path and claims the service name,
 * so Notify and GetCapabilities calls from the bus land here. Notify records each call, and
 * GetCapabilities counts the questions and answers the list given at construction.
 * closeNotification and emitActionInvoked send the signals a desktop would. The destructor undoes
 * the registrations in reverse order before dropping the named connection.
 */
#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace velto::test {

namespace {
// The connection is named so that the destructor can disconnect exactly this connection.
const QString connectionName = QStringLiteral("velto-fake-notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");  // also the service name
}  // namespace

FakeNotificationServer::FakeNotificationServer(QStringList capabilities)
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)),
      m_capabilities(std::move(capabilities)) {
  // True only when both steps succeed; && skips registerService when registerObject fails.
  m_registered = m_connection.registerObject(path, this, QDBusConnection::ExportAllSlots) &&
                 m_connection.registerService(interface);
}

FakeNotificationServer::~FakeNotificationServer() {
  m_connection.unregisterService(interface);
  m_connection.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connectionName);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout) {
  // Ids count from 1 in order of arrival, so id n is m_received[n - 1]. replacesId is only
  // recorded, so a replacing call still gets a new id.
  const auto id = uint(m_received.size() + 1);
  m_received.append({id, appName, replacesId, icon, summary, body, actions, hints, timeout});
  return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
  ++m_capabilityQuestions;
  return m_capabilities;
}

void FakeNotificationServer::closeNotification(uint id) {
  constexpr uint dismissedByTheUser = 2;
  // The signal carries the id and the close reason, both as uint, and is sent from the server's
  // own connection.
  m_connection.send(QDBusMessage::createSignal(path, interface, QStringLiteral("NotificationClosed"))
                    << id << dismissedByTheUser);
}

void FakeNotificationServer::emitActionInvoked(QDBusConnection from, uint id, const QString& key) {
  // The signal's sender is whichever connection the caller passes; invokeAction passes the
  // server's own.
  from.send(QDBusMessage::createSignal(path, interface, QStringLiteral("ActionInvoked")) << id << key);
}

}  // namespace velto::test
