/*
 * Draws a plain horizontal line one pixel high in the palette's Mid colour.
 */
#include "ui/SeparatorLine.h"

namespace velto {

SeparatorLine::SeparatorLine(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::HLine);
  setFrameShadow(QFrame::Plain);
  setFixedHeight(1);
  setLineWidth(1);
  setForegroundRole(QPalette::Mid);
}

}  // namespace velto
