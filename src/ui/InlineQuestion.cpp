/*
 * Builds the inline question from a label and three small buttons, each named after the widget's
 * object name, and routes every click through answer(). ask() sets the question and shows the
 * widget with focus on the withdraw button. answer() hides the widget, emits the signal for the
 * answer, and then emits closed.
 */
#include "ui/InlineQuestion.h"

#include "ui/PanelControls.h"

#include <QLabel>
#include <QPushButton>

#include <utility>

namespace velto {

InlineQuestion::InlineQuestion(const QString& name, const QString& confirmText, const QString& withdrawText) {
  using namespace ui;
  setObjectName(name);
  questionLabel = makeWrappingLabel(name + QStringLiteral("Label"), QString(), TextShade::primary);
  // Object names derive from `name`, for example "discard" gives "discardConfirmButton".
  confirmButton = makeButton(name + QStringLiteral("ConfirmButton"), confirmText, ButtonSize::Small, 11);
  alternativeButton = makeButton(name + QStringLiteral("AlternativeButton"), QString(), ButtonSize::Small, 11);
  withdrawButton = makeButton(name + QStringLiteral("WithdrawButton"), withdrawText, ButtonSize::Small, 11);
  // The alternative stays hidden until the three-argument ask() gives it non-empty text.
  alternativeButton->hide();

  layOutLabelAboveButtons(this, questionLabel, {confirmButton, alternativeButton, withdrawButton});

  connect(confirmButton, &QPushButton::clicked, this, [this] { answer(Answer::confirm); });
  connect(alternativeButton, &QPushButton::clicked, this, [this] { answer(Answer::alternative); });
  connect(withdrawButton, &QPushButton::clicked, this, [this] { answer(Answer::withdraw); });
  hide();
}

void InlineQuestion::ask(const QString& question, const QString& confirmText, const QString& alternativeText) {
  // Both buttons get their text here, so an empty alternativeText also blanks the alternative
  // before it is hidden.
  for (auto [button, text] : {std::pair{confirmButton, confirmText}, std::pair{alternativeButton, alternativeText}}) {
    button->setText(text);
    // In button text "&&" shows one literal ampersand, so the accessible name gets the single "&"
    // a reader should speak: "Save && Close" becomes "Save & Close".
    button->setAccessibleName(QString(text).replace(QStringLiteral("&&"), QStringLiteral("&")));
  }
  alternativeButton->setVisible(!alternativeText.isEmpty());
  ask(question);
}

void InlineQuestion::ask(const QString& question) {
  questionLabel->setText(question);
  // A screen reader on any answer hears what it answers.
  for (QPushButton* button : {confirmButton, alternativeButton, withdrawButton}) button->setAccessibleDescription(question);
  show();
  withdrawButton->setFocus();  // the safe answer is the one Enter gives
}

void InlineQuestion::withdraw() { hide(); }

void InlineQuestion::answer(Answer answer) {
  // Hiding first means isAsking() already returns false while the signal handlers run.
  hide();
  if (answer == Answer::confirm) Q_EMIT confirmed();
  if (answer == Answer::alternative) Q_EMIT alternativeChosen();
  if (answer == Answer::withdraw) Q_EMIT declined();
  // closed follows each answer, after the specific signal. withdraw() emits neither.
  Q_EMIT closed();
}

}  // namespace velto
