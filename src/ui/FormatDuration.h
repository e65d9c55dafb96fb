#pragma once

#include <QString>

namespace velto {

// Elapsed time as "mm:ss" below an hour and "hh:mm:ss" from then on; the hours
// keep growing past 99 ("100:00:00"). Fractions are dropped; a negative time
// (the clock was set back) shows as "00:00".
QString formatDuration(double seconds);

}  // namespace velto
