/*
 * Formats a moment as the default title, converting it to local time first.
 */
#include "service/DefaultTitle.h"

#include <QLocale>

namespace velto {

QString defaultTitle(const QDateTime& at) {
  return QStringLiteral("Meeting ") + QLocale::system().toString(at.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace velto
