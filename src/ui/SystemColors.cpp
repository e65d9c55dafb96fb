#include "ui/SystemColors.h"

namespace velto::ui {

namespace {
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(float(alpha));
  return colour;
}
}  // namespace

QColor systemRed() { return QColor(0xFF, 0x3B, 0x30); }
QColor systemGreen() { return QColor(0x34, 0xC7, 0x59); }
QColor systemOrange() { return QColor(0xFF, 0x95, 0x00); }
QColor systemYellow() { return QColor(0xFF, 0xCC, 0x00); }

QColor secondaryTextColor(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.6); }
QColor tertiaryTextColor(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.4); }
QColor separatorColor(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.15); }

}  // namespace velto::ui
