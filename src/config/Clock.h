#pragma once

#include <QDateTime>

#include <chrono>

namespace velto {

// A point in wall-clock time (link expiry, recording start).
using TimePoint = std::chrono::system_clock::time_point;

inline TimePoint timePointOf(const QDateTime& at) { return TimePoint(std::chrono::milliseconds(at.toMSecsSinceEpoch())); }

}  // namespace velto
