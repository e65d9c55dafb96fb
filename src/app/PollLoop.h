#pragma once

#include "config/Clock.h"
#include "config/Timing.h"
#include "service/DeviceLinker.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace velto {

class TrayController;

// A link begun over HTTPS never hands the access key to a plain-HTTP server
// that the "linked" answer names: every later request would carry it in the clear.
bool linkServerIsAcceptable(const QString& linkedOver, const QString& named);

// Polls one device until the service links it, the code expires, or the loop
// is cancelled: every 2 s while "pending", every 5 s after the service asked us
// to slow down (until the next "pending"), unchanged after other errors, and
// never after the code's local deadline. Destroying the loop aborts a poll in
// flight, so no answer for an old code is acted upon.
class PollLoop : public QObject {
 public:
  PollLoop(TrayController& owner, DeviceLinker linker, QString deviceID, TimePoint expiresAt);

  void begin();
  // Ends the loop at once; logs when the loop was still going.
  void cancel();

 private:
  void waitThenPoll();
  void poll();
  void handle(const DevicePollResult& result);
  void end();

  QPointer<TrayController> m_owner;
  DeviceLinker m_linker;
  QString m_deviceID;
  TimePoint m_expiresAt;
  Timing::ms m_interval;
  QTimer m_wait;
  bool m_ended = false;
};

}  // namespace velto
