#pragma once

#include "ui/SystemColors.h"

#include <QFont>
#include <QString>

#include <initializer_list>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The panel's controls as its sections make them: one font scale, one way of
// colouring text, named after the field that holds them.
namespace velto::ui {

// The panel is drawn for a 13 px body text, which is what the usual 10 pt
// desktop font comes to at 96 dpi. Its fonts and widths are design sizes in
// those pixels and follow the desktop's font from there, so a larger system
// font (or a higher resolution) gives a larger panel with the same layout.
inline constexpr double designBodySize = 13;
// A design length in pixels for the desktop's font.
int scaled(int designPixels);
// The desktop's font at a design size.
QFont systemFont(int designSize, QFont::Weight weight = QFont::Normal);
// The desktop's fixed-pitch font at a design size.
QFont fixedPitchFont(int designSize, QFont::Weight weight = QFont::Normal);

// Colours the widget's text (a placeholder shade: its placeholder text) with
// the shade, readable on its window's palette, and remembers the shade for
// recolourTextShades().
void setTextShade(QWidget* widget, TextShade shade);
// Colours every widget under `root` that has a shade again, from root's
// palette: after a change of palette (a dark theme turned on).
void recolourTextShades(QWidget* root);

template <typename Widget>
Widget* named(Widget* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* makeLabel(const QString& name, const QString& text, int designSize, TextShade shade);
// Wraps, at most three lines.
QLabel* makeWrappingLabel(const QString& name, const QString& text, TextShade shade);

enum class ButtonSize { Small, Regular, Large };
// The button's accessible name is its text; Return or Enter presses it when it has the focus.
QPushButton* makeButton(const QString& name, const QString& text, ButtonSize size, int designSize,
                        QFont::Weight weight = QFont::Normal);

// What a control is for, on hovering and for screen readers.
void explain(QWidget* control, const QString& text);
void setShown(std::initializer_list<QWidget*> widgets, bool shown);

// Buttons side by side, centred, 8 apart.
QHBoxLayout* centredButtons(std::initializer_list<QPushButton*> buttons);
// `host` laid out as a label above centred buttons: the panel's small offers and questions.
void layOutLabelAboveButtons(QWidget* host, QLabel* label, std::initializer_list<QPushButton*> buttons);

// A section of the panel lays its controls out in a column 8 apart, as the
// panel lays out its sections, so a section's controls sit as they would in
// the panel itself.
QVBoxLayout* sectionColumn(QWidget* section);
// Shows a section while any of its own controls shows and hides it otherwise:
// an empty section would leave a double gap between its neighbours. Only for
// a section inside a window, which showing it never opens as one of its own.
void showWhileAnyControlShows(QWidget* section);

}  // namespace velto::ui
