#pragma once

#include <QString>

namespace velto::portal {

// The XDG desktop portal's front end on the session bus.
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");

}  // namespace velto::portal
