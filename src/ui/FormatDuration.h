#pragma once

#include <QString>

namespace velto {

// Elapsed time as "mm:ss" below an hour and "hh:mm:ss" from then on; the hours
// keep growing past 99 ("100:00:00"). Fractions are dropped; a negative time
// (the clock was set back) shows as "00:00".
QString formatDuration(double seconds);

// Elapsed time to the minute, for text that should change seldom: "<1 min",
// "12 min", "1 h 5 min". A negative time shows as "<1 min".
QString formatMinutes(double seconds);

}  // namespace velto
