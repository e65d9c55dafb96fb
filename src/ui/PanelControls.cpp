#include "ui/PanelControls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velto::ui {

QFont systemFont(int pixelSize, QFont::Weight weight) {
  QFont font = QApplication::font();
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

QLabel* makeLabel(const QString& name, const QString& text, int pixelSize, const QColor& colour) {
  auto* label = named(new QLabel(text), name);
  // Labels show texts a service or a user wrote: never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(systemFont(pixelSize));
  setTextColour(label, colour);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* makeWrappingLabel(const QString& name, const QString& text, const QColor& colour) {
  QLabel* label = makeLabel(name, text, 11, colour);
  label->setWordWrap(true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 3);
  return label;
}

QPushButton* makeButton(const QString& name, const QString& text, ButtonSize size, int pixelSize, QFont::Weight weight) {
  auto* button = named(new QPushButton(text), name);
  button->setFont(systemFont(pixelSize, weight));
  button->setAutoDefault(false);
  switch (size) {
    case ButtonSize::Small: button->setMinimumHeight(22); break;
    case ButtonSize::Regular: button->setMinimumHeight(26); break;
    case ButtonSize::Large:
      button->setMinimumHeight(34);
      button->setMinimumWidth(180);
      break;
  }
  return button;
}

QHBoxLayout* centredButtons(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  row->addStretch();
  return row;
}

void layOutLabelAboveButtons(QWidget* host, QLabel* label, std::initializer_list<QPushButton*> buttons) {
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(label);
  column->addLayout(centredButtons(buttons));
}

}  // namespace velto::ui
