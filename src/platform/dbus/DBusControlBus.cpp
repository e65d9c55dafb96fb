#include "platform/ControlBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>

namespace velto::controlBus {

Claim claim(const QString& name) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Claim::noControlBus;
  return bus.registerService(name) ? Claim::claimed : Claim::taken;
}

bool publish(QObject* service, const QString& name, const QString& path) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface()->serviceOwner(name).value() != bus.baseService()) return false;
  return bus.registerObject(path, service, QDBusConnection::ExportAllSlots);
}

std::expected<QVariantList, CallFailure> call(const QString& name, const QString& path, const QString& method) {
  QDBusInterface running(name, path, name);
  if (!running.isValid()) return std::unexpected(CallFailure::notRunning);
  const QDBusMessage reply = running.call(method);
  if (reply.type() == QDBusMessage::ErrorMessage) return std::unexpected(CallFailure::notRunning);
  return reply.arguments();
}

}  // namespace velto::controlBus
