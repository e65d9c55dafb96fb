#include "ui/WaitingRecordingsRow.h"

#include "ui/PanelControls.h"
#include "ui/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

QString waitingRecordingsText(int count) {
  return count == 1 ? u"1 recording not uploaded"_s : u"%1 recordings not uploaded"_s.arg(count);
}

WaitingRecordingsRow::WaitingRecordingsRow() {
  using namespace ui;
  setObjectName(u"waitingRow"_s);
  waitingLabel = makeWrappingLabel(u"waitingLabel"_s, QString(), ui::secondaryTextColor(palette()));
  uploadWaitingButton = makeButton(u"uploadWaitingButton"_s, u"Upload"_s, ButtonSize::Small, 11);
  discardWaitingButton = makeButton(u"discardWaitingButton"_s, u"Discard…"_s, ButtonSize::Small, 11);
  confirmDiscardButton = makeButton(u"confirmDiscardButton"_s, u"Delete"_s, ButtonSize::Small, 11);
  keepWaitingButton = makeButton(u"keepWaitingButton"_s, u"Keep"_s, ButtonSize::Small, 11);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(waitingLabel);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch();
  for (QPushButton* button : {uploadWaitingButton, discardWaitingButton, confirmDiscardButton, keepWaitingButton})
    buttons->addWidget(button);
  buttons->addStretch();
  column->addLayout(buttons);

  connect(uploadWaitingButton, &QPushButton::clicked, this, [this] {
    if (onUpload) onUpload();
  });
  connect(discardWaitingButton, &QPushButton::clicked, this, [this] { showQuestion(true); });
  connect(keepWaitingButton, &QPushButton::clicked, this, [this] { showQuestion(false); });
  connect(confirmDiscardButton, &QPushButton::clicked, this, [this] {
    showQuestion(false);
    if (onDiscard) onDiscard();
  });
  showQuestion(false);
}

void WaitingRecordingsRow::setCount(int count) {
  if (count != m_count) showQuestion(false);  // a question about other recordings is void
  m_count = count;
  if (!discardWaitingButton->isHidden()) waitingLabel->setText(waitingRecordingsText(count));
}

void WaitingRecordingsRow::showQuestion(bool asking) {
  waitingLabel->setText(asking ? (m_count == 1 ? u"Delete the recording that was not uploaded from this computer?"_s
                                               : u"Delete the %1 recordings that were not uploaded from this computer?"_s.arg(m_count))
                               : waitingRecordingsText(m_count));
  uploadWaitingButton->setVisible(!asking);
  discardWaitingButton->setVisible(!asking);
  confirmDiscardButton->setVisible(asking);
  keepWaitingButton->setVisible(asking);
}

}  // namespace velto
