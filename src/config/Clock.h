#pragma once

#include <chrono>

namespace velto {

// A point in wall-clock time (link expiry, recording start).
using TimePoint = std::chrono::system_clock::time_point;

}  // namespace velto
