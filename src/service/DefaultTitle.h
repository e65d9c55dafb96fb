#pragma once

#include <QDateTime>
#include <QString>

namespace velto {

// "Meeting " and the time as "yyyy-MM-dd HH:mm" in the user's locale and time zone.
QString defaultTitle(const QDateTime& at);

}  // namespace velto
