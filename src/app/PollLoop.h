#pragma once

#include "config/Clock.h"
#include "config/Timing.h"
#include "service/DeviceLinker.h"

#include <QObject>
#include <QTimer>

namespace velto {

// A link begun over HTTPS never hands the access key to a plain-HTTP server
// that the "linked" answer names: every later request would carry it in the clear.
bool linkServerIsAcceptable(const QString& linkedOver, const QString& named);

// Polls one device until the service links it, the code expires, or the loop
// is cancelled: every 2 s while "pending", every 5 s after the service asked us
// to slow down (until the next "pending"), unchanged after other errors, and
// never after the code's local deadline. Destroying the loop aborts a poll in
// flight, so no answer for an old code is acted upon. The loop ends itself
// (and is deleted) after any of its signals.
class PollLoop : public QObject {
  Q_OBJECT

 public:
  PollLoop(DeviceLinker linker, QString deviceID, TimePoint expiresAt, QObject* parent);

  void begin();
  // Ends the loop at once; logs when the loop was still going.
  void cancel();

 Q_SIGNALS:
  // The service linked the device with a complete, acceptable answer.
  void linked(const QString& licenseKey, const QString& email, const QString& server);
  // "linked" without a usable key, e-mail or server.
  void invalidAnswer();
  void expiredLocally();
  void expiredByService();

 private:
  void waitThenPoll();
  void poll();
  void handle(const DevicePollResult& result);
  void end();

  DeviceLinker m_linker;
  QString m_deviceID;
  TimePoint m_expiresAt;
  Timing::ms m_interval;
  QTimer m_wait;
  bool m_ended = false;
};

}  // namespace velto
