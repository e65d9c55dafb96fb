#pragma once

#include <chrono>
#include <functional>

namespace velto::test {

// Runs the Qt event loop until `condition` holds or `timeout` passes; returns
// whether it holds. Network answers and timers reach callbacks only this way.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the event loop for a while (to show that something does not happen).
void spinEventLoop(std::chrono::milliseconds duration);

}  // namespace velto::test
