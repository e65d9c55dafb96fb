/*
 * Paints the meter as a full-width rounded track in the separator colour, then a rounded bar from
 * the left edge whose width is the level's share of the width and whose colour comes from
 * barColor.
 */
#include "ui/LevelMeterView.h"

#include "ui/SystemColors.h"

#include <QPainter>
#include <QPainterPath>

namespace velto {

namespace {
constexpr qreal cornerRadius = 3;
}

LevelMeterView::LevelMeterView(QWidget* parent) : QWidget(parent) {}

QColor LevelMeterView::barColor(float level) {
  // For example, 0.5 is green, 0.7 is yellow, and 0.85 or more is red.
  if (level < 0.6f) return ui::systemGreen();
  if (level < 0.85f) return ui::systemYellow();
  return ui::systemRed();
}

void LevelMeterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QRectF bounds = rect();
  painter.setBrush(ui::separatorColor(palette()));
  painter.drawRoundedRect(bounds, cornerRadius, cornerRadius);
  // A level of zero or below draws only the track.
  if (m_level <= 0) return;
  painter.setBrush(barColor(m_level));
  painter.drawRoundedRect(QRectF(bounds.topLeft(), QSizeF(bounds.width() * qreal(m_level), bounds.height())),
                          cornerRadius, cornerRadius);
}

}  // namespace velto
