#include "ui/InlineQuestion.h"

#include "ui/PanelControls.h"

#include <QLabel>
#include <QPushButton>

namespace velto {

InlineQuestion::InlineQuestion(const QString& name, const QString& confirmText, const QString& withdrawText) {
  using namespace ui;
  setObjectName(name);
  questionLabel = makeWrappingLabel(name + QStringLiteral("Label"), QString(), TextShade::primary);
  confirmButton = makeButton(name + QStringLiteral("ConfirmButton"), confirmText, ButtonSize::Small, 11);
  withdrawButton = makeButton(name + QStringLiteral("WithdrawButton"), withdrawText, ButtonSize::Small, 11);

  layOutLabelAboveButtons(this, questionLabel, {confirmButton, withdrawButton});

  connect(confirmButton, &QPushButton::clicked, this, [this] { answer(true); });
  connect(withdrawButton, &QPushButton::clicked, this, [this] { answer(false); });
  hide();
}

void InlineQuestion::ask(const QString& question) {
  questionLabel->setText(question);
  // A screen reader on either answer hears what it answers.
  confirmButton->setAccessibleDescription(question);
  withdrawButton->setAccessibleDescription(question);
  show();
  withdrawButton->setFocus();  // the safe answer is the one Enter gives
}

void InlineQuestion::withdraw() { hide(); }

void InlineQuestion::answer(bool yes) {
  hide();
  if (yes) Q_EMIT confirmed();
  Q_EMIT closed();
}

}  // namespace velto
