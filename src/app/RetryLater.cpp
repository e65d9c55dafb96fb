/*
 * Schedules a one-shot retry: a single-shot timer owned by `owner` runs the action, then deletes
 * itself, after a failure-scaled delay.
 */
#include "app/RetryLater.h"

#include "config/Timing.h"

namespace velto {

QTimer* retryLater(QObject& owner, int& failures, std::function<void()> action) {
  auto* timer = new QTimer(&owner);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &owner, std::move(action));
  QObject::connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
  timer->start(unreachableRetryDelay(failures++));
  return timer;
}

}  // namespace velto
