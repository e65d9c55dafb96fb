/*
 * Shared helpers that build the panel's labels, buttons and layouts and size them from the desktop
 * font. Design sizes are pixels of a 13 px body text, scaled by the ratio of the desktop font to
 * that body: sized() does this for fonts and scaled() for lengths. setTextShade() stores each
 * shade as a dynamic property, so recolourTextShades() can later find every shaded widget under a
 * root and colour it from a new palette. The make functions name the widget, apply a font and a
 * shade, and return it without a parent for the caller's layout.
 */
#include "ui/PanelControls.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace velto::ui {

namespace {

// Holds a TextShade as an int. A widget has it only after setTextShade(), which is how
// recolourTextShades() tells shaded widgets from the rest.
constexpr char textShadeProperty[] = "veltoTextShade";

QFont sized(QFont font, int designSize, QFont::Weight weight) {
  const QFont desktop = QApplication::font();
  // Ratio of the design size to the 13 px body. For a 10 pt desktop font and design size 11 it is
  // about 0.846, which gives about 8.5 pt.
  const double factor = designSize / designBodySize;
  if (desktop.pointSizeF() > 0) {
    font.setPointSizeF(desktop.pointSizeF() * factor);
  } else {
    font.setPixelSize(std::max(1, qRound(desktop.pixelSize() * factor)));
  }
  font.setWeight(weight);
  return font;
}

// The window whose palette the widget's text is drawn over; a widget not yet
// placed in one takes the application's, which it will inherit.
QPalette windowPalette(const QWidget* widget) {
  return widget->isWindow() ? QApplication::palette(widget) : widget->window()->palette();
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

void applyShade(QWidget* widget, TextShade shade, const QPalette& window) {
  const QColor colour = textColor(shade, window);
  // Every shade but placeholder colours both the window text and the text of editable widgets.
  // Placeholder colours only the placeholder text, leaving typed text in its normal colour.
  if (shade != TextShade::placeholder) return setTextColour(widget, colour);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::PlaceholderText, colour);
  widget->setPalette(palette);
}

}  // namespace

int scaled(int designPixels) {
  // QFontInfo gives the resolved pixel size even for a font set in points. With a 16 px desktop
  // font, scaled(22) is 22 × 16 / 13 ≈ 27.1, rounded to 27.
  return qRound(designPixels * QFontInfo(QApplication::font()).pixelSize() / designBodySize);
}

QFont systemFont(int designSize, QFont::Weight weight) { return sized(QApplication::font(), designSize, weight); }

QFont fixedPitchFont(int designSize, QFont::Weight weight) {
  return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), designSize, weight);
}

void setTextShade(QWidget* widget, TextShade shade) {
  // Stored before colouring, so a later recolourTextShades() over this widget repeats the same
  // shade.
  widget->setProperty(textShadeProperty, int(shade));
  applyShade(widget, shade, windowPalette(widget));
}

void recolourTextShades(QWidget* root) {
  // Every shaded descendant is coloured from root's palette, not from its own window's. Root
  // itself is not among findChildren's results and is not recoloured.
  const QPalette palette = root->palette();
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    const QVariant shade = widget->property(textShadeProperty);
    if (shade.isValid()) applyShade(widget, TextShade(shade.toInt()), palette);
  }
}

QLabel* makeLabel(const QString& name, const QString& text, int designSize, TextShade shade) {
  auto* label = named(new QLabel(text), name);
  // Labels show texts a service or a user wrote: never as markup.
  label->setTextFormat(Qt::PlainText);
  label->setFont(systemFont(designSize));
  setTextShade(label, shade);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QLabel* makeWrappingLabel(const QString& name, const QString& text, TextShade shade) {
  QLabel* label = makeLabel(name, text, 11, shade);
  label->setWordWrap(true);
  // Three line spacings of the label's own font: at a 15 px line spacing the label stops at 45 px,
  // and text past the third line is not shown.
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 3);
  return label;
}

QPushButton* makeButton(const QString& name, const QString& text, ButtonSize size, int designSize,
                        QFont::Weight weight) {
  auto* button = named(new QPushButton(text), name);
  button->setFont(systemFont(designSize, weight));
  button->setAccessibleName(text);
  button->setAutoDefault(true);
  // Heights are in design pixels; only Large also gets a minimum width, 180 design pixels.
  switch (size) {
    case ButtonSize::Small: button->setMinimumHeight(scaled(22)); break;
    case ButtonSize::Regular: button->setMinimumHeight(scaled(26)); break;
    case ButtonSize::Large:
      button->setMinimumHeight(scaled(34));
      button->setMinimumWidth(scaled(180));
      break;
  }
  return button;
}

void explain(QWidget* control, const QString& text) {
  control->setToolTip(text);
  control->setAccessibleDescription(text);
}

void setShown(std::initializer_list<QWidget*> widgets, bool shown) {
  for (QWidget* widget : widgets) widget->setVisible(shown);
}

QHBoxLayout* centredButtons(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // Stretches on both sides share the spare width equally, which centres the buttons between them.
  row->addStretch();
  for (QPushButton* button : buttons) row->addWidget(button);
  row->addStretch();
  return row;
}

void layOutLabelAboveButtons(QWidget* host, QLabel* label, std::initializer_list<QPushButton*> buttons) {
  // Installed as host's layout, so host owns the column and the button row added to it.
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(label);
  column->addLayout(centredButtons(buttons));
}

QVBoxLayout* sectionColumn(QWidget* section) {
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  return column;
}

void showWhileAnyControlShows(QWidget* section) {
  // Direct children only: the section's own controls, not the parts inside them.
  const QList<QWidget*> controls = section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  section->setVisible(std::ranges::any_of(controls, [](const QWidget* control) {
    // isHidden rather than isVisible: while the section is hidden every child reports not visible,
    // so isVisible would keep a hidden section hidden for good. isHidden reads only the control's
    // own hide or show. Windows are skipped because they are not laid out in the section.
    return !control->isWindow() && !control->isHidden();
  }));
}

}  // namespace velto::ui
