#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>

namespace velto {

// Desktop notifications through org.freedesktop.Notifications on the session bus.
class Notifier {
 public:
  explicit Notifier(QDBusConnection bus = QDBusConnection::sessionBus());

  // Posts a notification from "Velto" at once, without sound. Fire and forget:
  // a missing or failing notification service is not reported.
  void send(const QString& title, const QString& body) const;

  // Whether notifications can be shown: true when a notification service is on
  // the bus or can be started by it; an error (with the reason) when there is
  // none. Answers on the main thread, unless `context` is gone by then.
  void requestPermission(QObject* context, std::function<void(std::expected<bool, QString>)> done) const;

 private:
  QDBusConnection m_bus;
};

}  // namespace velto
