#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>

namespace velto::test {

namespace {
const QString connectionName = QStringLiteral("velto-fake-notifications");
}

FakeNotificationServer::FakeNotificationServer()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
  m_registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                             QDBusConnection::ExportAllSlots) &&
                 m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
  m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  QDBusConnection::disconnectFromBus(connectionName);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int timeout) {
  m_received.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
  return uint(m_received.size());
}

QStringList FakeNotificationServer::GetCapabilities() { return {QStringLiteral("body")}; }

}  // namespace velto::test
