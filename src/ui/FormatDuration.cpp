/*
 * Turns elapsed seconds into clock text and coarse minute text; both go through wholeSeconds, so
 * NaN, infinity and negative values read as zero.
 */
#include "ui/FormatDuration.h"

#include <cmath>

namespace velto {

namespace {
// Truncates toward zero: 59.9 gives 59, while -3 or NaN gives 0.
qint64 wholeSeconds(double seconds) { return std::isfinite(seconds) && seconds > 0 ? qint64(std::trunc(seconds)) : 0; }
}  // namespace

QString formatDuration(double seconds) {
  const qint64 whole = wholeSeconds(seconds);
  const qint64 hours = whole / 3600;
  const qint64 minutes = whole / 60 % 60;
  const qint64 secs = whole % 60;
  auto twoDigits = [](qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
  // For example, 3599 s gives "59:59", and 3725 s (1 h, 2 min, 5 s) gives "01:02:05".
  if (whole < 3600) return twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
  return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
}

QString formatMinutes(double seconds) {
  const qint64 minutes = wholeSeconds(seconds) / 60;
  if (minutes == 0) return QStringLiteral("<1 min");
  if (minutes < 60) return QStringLiteral("%1 min").arg(minutes);
  // For example, 3900 s is 65 minutes and reads "1 h 5 min".
  return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace velto
