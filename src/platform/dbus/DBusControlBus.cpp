/*
 * Publishes argument-less methods under a bus name and object path on the session bus, and calls
 * such a method in another process. claim takes the name; publish installs a ControlObject at the
 * path only when this connection owns that name, so claim must succeed first. Each incoming call
 * reaches its Method's run with a one-shot answer function, so a reply may be sent later, once the
 * outcome is known. call is the client side and blocks for up to thirty seconds.
 */
#include "platform/ControlBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <memory>
#include <utility>

namespace velto::controlBus {

namespace {

// The published interface: each call is handed to its method with the means
// to answer, so a method can answer once its outcome is known.
class ControlObject : public QDBusVirtualObject {
 public:
  ControlObject(QString interface, QList<Method> methods, QObject* owner)
      : QDBusVirtualObject(owner), m_interface(std::move(interface)), m_methods(std::move(methods)) {}

  QString introspect(const QString&) const override {
    // Example: for interface "a.b" with a method Toggle whose answerType is "b", this yields
    // <interface name="a.b"><method name="Toggle"><arg type="b"
    // direction="out"/></method></interface>.
    QString xml = QStringLiteral("<interface name=\"%1\">").arg(m_interface);
    for (const Method& method : m_methods) {
      xml += QStringLiteral("<method name=\"%1\">").arg(method.name);
      if (!method.answerType.isEmpty()) xml += QStringLiteral("<arg type=\"%1\" direction=\"out\"/>").arg(method.answerType);
      xml += QStringLiteral("</method>");
    }
    return xml + QStringLiteral("</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    // A call that names no interface is matched by its member name alone.
    if (!message.interface().isEmpty() && message.interface() != m_interface) return false;
    for (const Method& method : m_methods) {
      if (method.name != message.member()) continue;
      // Every method takes no arguments, so any argument at all is refused with InvalidArgs before
      // run is called.
      if (!message.arguments().isEmpty()) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, method.name + QStringLiteral(" takes no arguments")));
        return true;
      }
      // The flag is shared by every copy of the answer function: the first call replies, and any
      // later call does nothing.
      auto answered = std::make_shared<bool>(false);
      method.run([message, connection, answered](const QVariant& value) {
        if (std::exchange(*answered, true)) return;
        // An invalid QVariant gives an empty reply, which suits methods without an answerType.
        QDBusConnection(connection).send(value.isValid() ? message.createReply(value) : message.createReply());
      });
      return true;
    }
    // Returning true for an unknown member makes this error reply the only answer the caller gets.
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("No method ") + message.member()));
    return true;
  }

 private:
  QString m_interface;
  QList<Method> m_methods;
};

}  // namespace

Claim claim(const QString& name) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return Claim::noControlBus;
  // A false from registerService is taken as the name being held by another connection.
  return bus.registerService(name) ? Claim::claimed : Claim::taken;
}

bool publish(QObject* owner, const QString& name, const QString& path, QList<Method> methods) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The name must be owned by this very connection, as claim leaves it, before anything is
  // published.
  if (!bus.isConnected() || bus.interface()->serviceOwner(name).value() != bus.baseService()) return false;
  auto* object = new ControlObject(name, std::move(methods), owner);
  if (bus.registerVirtualObject(path, object, QDBusConnection::SingleNode)) return true;
  // The object was not registered, so it is deleted here rather than left to its owner.
  delete object;
  return false;
}

std::expected<QVariantList, CallFailure> call(const QString& name, const QString& path, const QString& method) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Asked first: an error answer from calling nobody leaves Qt's bus thread
  // busy as the process exits, which then warns about invalid types.
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(name)) return std::unexpected(CallFailure::notRunning);
  constexpr int halfAMinute = 30'000;
  const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(name, path, name, method), QDBus::Block, halfAMinute);
  // Any error reply, a timeout among them, is reported as notRunning.
  if (reply.type() == QDBusMessage::ErrorMessage) return std::unexpected(CallFailure::notRunning);
  return reply.arguments();
}

}  // namespace velto::controlBus
