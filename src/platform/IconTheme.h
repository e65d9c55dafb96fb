#pragma once

#include <QByteArray>
#include <QString>

namespace velto {

// Puts one of the program's own icons (an SVG) into the desktop's icon theme
// by name, so that other programs, tray hosts above all, can load it and
// draw it in their own colours. True when the theme has the icon, exactly
// this one, afterwards; false where there is no such theme.
bool provideThemeIcon(const QString& name, const QByteArray& svg);

}  // namespace velto
