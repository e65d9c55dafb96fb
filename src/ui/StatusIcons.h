#pragma once

#include "config/AppState.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

class QPainter;

namespace velto {

// The tray's images. The microphone glyph is drawn on an 18 x 18 canvas in one
// colour; without a colour it is a monochrome "template" (drawn in
// templateIconColor() and marked as a mask so that hosts that tint icons may
// do so). The other states use icon-theme images where the theme has
// them and drawn stand-ins otherwise, so no state is ever without an image.
QIcon makeStatusIcon(std::optional<QColor> colour = std::nullopt);

// The one colour of the monochrome icons: a grey between the theme's text and
// background colours, readable on light and dark panels.
QColor templateIconColor();

// Draws the microphone glyph into an 18 x 18 unit square at the painter's origin.
void drawMicrophoneGlyph(QPainter& painter, const QColor& colour);

// The freedesktop icon name shown for a state, empty for the two microphone
// states and a failure.
QString themeIconName(const AppState& state);

// The icon for a state: the template microphone with a red dot while
// recording, the template microphone when ready, a red warning mark after a
// failure, a theme or drawn symbol for every other state.
QIcon iconForState(const AppState& state);

// The drawn stand-in for a state's theme icon (exposed so it can be tested on
// systems that do have the theme icon).
QIcon fallbackIconForState(const AppState& state);

}  // namespace velto
