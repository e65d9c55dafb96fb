/*
 * Polling helpers that keep the Qt event loop turning in short slices until a condition holds or a
 * deadline passes.
 */
#include "Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace velto::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    // Runs up to 10 ms of events, then sleeps 1 ms so an idle wait doesn't spin the CPU.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void spinEventLoop(std::chrono::milliseconds duration) {
  // The condition never holds, so this runs for the full duration.
  waitUntil([] { return false; }, duration);
}

}  // namespace velto::test
