/*
 * Holds the one shared Timing table and turns counts of failures into retry waits.
 */
#include "config/Timing.h"

#include <algorithm>

namespace velto {

Timing& timing() {
  static Timing table;
  return table;
}

std::chrono::milliseconds unreachableRetryDelay(int failures) {
  // For example, 3 failures give 5000 ms × 8 = 40000 ms, and 4 give 80000 ms, capped at 60000. The
  // clamp keeps the shift within 20.
  const auto doubled = timing().unreachableRetryFirst * (1LL << std::clamp(failures, 0, 20));
  return std::min<std::chrono::milliseconds>(timing().unreachableRetryLongest, doubled);
}

std::chrono::milliseconds uploadRetryDelay(int failures) {
  const auto& retries = timing().uploadRetries;
  return retries[std::size_t(std::clamp(failures, 0, int(retries.size()) - 1))];
}

}  // namespace velto
