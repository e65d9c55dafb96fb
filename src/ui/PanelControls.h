#pragma once

#include <QFont>
#include <QString>

#include <initializer_list>

class QColor;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

// The panel's controls as its sections make them: one font scale, one way of
// colouring text, named after the field that holds them.
namespace velto::ui {

// Sizes are the panel's design sizes in device-independent pixels; the panel
// has a fixed width, so its text must not grow with the desktop's point size.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

void setTextColour(QWidget* widget, const QColor& colour);

template <typename Widget>
Widget* named(Widget* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* makeLabel(const QString& name, const QString& text, int pixelSize, const QColor& colour);
// Wraps, at most three lines.
QLabel* makeWrappingLabel(const QString& name, const QString& text, const QColor& colour);

enum class ButtonSize { Small, Regular, Large };
QPushButton* makeButton(const QString& name, const QString& text, ButtonSize size, int pixelSize,
                        QFont::Weight weight = QFont::Normal);

// Buttons side by side, centred, 8 apart.
QHBoxLayout* centredButtons(std::initializer_list<QPushButton*> buttons);
// `host` laid out as a label above centred buttons: the panel's small offers and questions.
void layOutLabelAboveButtons(QWidget* host, QLabel* label, std::initializer_list<QPushButton*> buttons);

}  // namespace velto::ui
