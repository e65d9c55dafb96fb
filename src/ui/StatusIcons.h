#pragma once

#include "config/AppState.h"

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;

namespace velto {

// The tray's images. Each state has a symbolic icon (data/icons/velto-*-symbolic.svg,
// built into the program), put into the desktop's icon theme by name so that
// tray hosts draw it in their own foreground colour, as they draw the icons
// of the desktop beside it. The pixmap every icon also carries, for hosts
// that draw pixmaps, is the same picture drawn in the palette's text colour
// with a rim of its window colour: readable on a light or a dark panel.

// The symbolic icon's name for a state ("velto-microphone-symbolic", ...).
QString symbolicIconName(const AppState& state);

// The SVG of a symbolic icon, empty for an unknown name.
QByteArray symbolicIconSvg(const QString& name);

// The icon for a state: the drawn picture, named after its symbolic icon
// when the desktop's icon theme has that (so a host may load it by name).
QIcon iconForState(const AppState& state);

// The drawn picture alone, without a name.
QIcon fallbackIconForState(const AppState& state);

// Draws the microphone glyph into an 18 x 18 unit square at the painter's origin.
void drawMicrophoneGlyph(QPainter& painter, const QColor& colour);

}  // namespace velto
