#pragma once

#include <QColor>
#include <QPalette>

// The few named colours the panel and the tray use. Desktop palettes have no
// "system green" or "secondary label", so the signal colours are fixed and the
// label shades are the palette's text colour at reduced strength, which keeps
// them readable on light and dark themes alike.
namespace velto::ui {

QColor systemRed();
QColor systemGreen();
QColor systemOrange();
QColor systemYellow();

QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);
QColor separatorColor(const QPalette& palette);

}  // namespace velto::ui
