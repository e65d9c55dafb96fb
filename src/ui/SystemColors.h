#pragma once

#include "platform/ColorScheme.h"

#include <QColor>
#include <QPalette>

// The few named colours the panel and the tray use. Desktop palettes have no
// "system green" or "secondary label", so the signal colours are fixed hues
// and the label shades are the palette's text colour at reduced strength.
// Graphics (the level meter, the tray icons) use the signal colours as they
// are; text takes them through textColor(), which makes every shade readable
// on the palette's window colour, light or dark.
namespace velto::ui {

QColor systemRed();
QColor systemGreen();
QColor systemOrange();
QColor systemYellow();

QColor separatorColor(const QPalette& palette);

// The kinds of text the panel shows. A placeholder is the hint in an empty
// field, on the field's base colour; the others are on the window colour.
enum class TextShade { primary, secondary, tertiary, error, success, warning, placeholder };

// Text must stand out this much from what is behind it (the WCAG contrast
// ratio for body text).
inline constexpr double minimumTextContrast = 4.5;

// The shade's colour on the palette's colour behind it, opaque, with at
// least minimumTextContrast.
QColor textColor(TextShade shade, const QPalette& palette);

// WCAG relative luminance (0 black, 1 white) and contrast ratio (1 to 21) of
// opaque colours.
double relativeLuminance(const QColor& colour);
double contrastRatio(const QColor& a, const QColor& b);

// `colour` laid over `background` (when translucent) and then, if it falls
// short of `minimumContrast`, made darker on a light background or lighter
// on a dark one, keeping its hue and saturation, just far enough to reach it.
QColor readableOn(const QColor& colour, const QColor& background, double minimumContrast = minimumTextContrast);

// A dark palette, whole: for a desktop that asks for dark colours while the
// platform's own palette is light (GNOME's dark style reaches Qt only so).
QPalette darkPalette();

// Follows the desktop's preference across the program: the dark palette
// when dark is asked for and the platform's own palette is light, the
// platform's own otherwise. Open windows take the change at once.
void applyColorScheme(colorScheme::Preference preference);

}  // namespace velto::ui
