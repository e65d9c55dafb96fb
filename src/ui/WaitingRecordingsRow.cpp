#include "ui/WaitingRecordingsRow.h"

#include "ui/InlineQuestion.h"
#include "ui/PanelControls.h"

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
  offerRow = named(new QWidget, u"waitingOfferRow"_s);
  waitingLabel = makeWrappingLabel(u"waitingLabel"_s, QString(), TextShade::secondary);
  uploadWaitingButton = makeButton(u"uploadWaitingButton"_s, u"Upload"_s, ButtonSize::Small, 11);
  uploadWaitingButton->setAccessibleDescription(u"Uploads the recordings that were not uploaded"_s);
  discardWaitingButton = makeButton(u"discardWaitingButton"_s, u"Discard…"_s, ButtonSize::Small, 11);
  discardWaitingButton->setAccessibleDescription(
      u"Deletes the recordings that were not uploaded from this computer, after asking"_s);
  discardQuestion = new InlineQuestion(u"discardWaitingQuestion"_s, u"Delete"_s, u"Keep"_s);

  layOutLabelAboveButtons(offerRow, waitingLabel, {uploadWaitingButton, discardWaitingButton});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(offerRow);
  column->addWidget(discardQuestion);

  connect(uploadWaitingButton, &QPushButton::clicked, this, [this] {
    if (onUpload) onUpload();
  });
  connect(discardWaitingButton, &QPushButton::clicked, this, [this] {
    offerRow->hide();
    discardQuestion->ask(m_count == 1 ? u"Delete the recording that was not uploaded from this computer?"_s
                                      : u"Delete the %1 recordings that were not uploaded from this computer?"_s.arg(m_count));
  });
  discardQuestion->onConfirm = [this] {
    if (onDiscard) onDiscard();
  };
  discardQuestion->onClosed = [this] { offerRow->show(); };
}

void WaitingRecordingsRow::setCount(int count) {
  if (count != m_count && discardQuestion->isAsking()) {  // a question about other recordings is void
    discardQuestion->withdraw();
    offerRow->show();
  }
  m_count = count;
  waitingLabel->setText(waitingRecordingsText(count));
}

}  // namespace velto
