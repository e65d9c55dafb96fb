#include "ui/FormatDuration.h"

#include <cmath>

namespace velto {

QString formatDuration(double seconds) {
  const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::trunc(seconds)) : 0;
  const qint64 hours = whole / 3600;
  const qint64 minutes = whole / 60 % 60;
  const qint64 secs = whole % 60;
  auto twoDigits = [](qint64 value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); };
  if (whole < 3600) return twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
  return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
}

}  // namespace velto
