#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <optional>

namespace velto::test {

// Runs the event loop until `call` has delivered its result (at most 10 s).
template <typename Result, typename Call>
std::optional<Result> waitFor(Call&& call) {
  std::optional<Result> result;
  call([&](Result value) { result.emplace(std::move(value)); });
  QDeadlineTimer deadline(10000);
  while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return result;
}

// Lets queued main-thread calls run.
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace velto::test
