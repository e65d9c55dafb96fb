/*
 * Shows how many recordings wait, with Upload and Discard… buttons. Discard… swaps the buttons for
 * an inline Delete/Keep question. While the question asks, the offer row is hidden, and the
 * question's closed signal brings it back. setCount() withdraws an open question when the count
 * changes, so a confirmation always refers to the number the question named.
 */
#include "ui/WaitingRecordingsRow.h"

#include "ui/InlineQuestion.h"
#include "ui/PanelControls.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

QString waitingRecordingsText(int count) {
  // Only exactly 1 takes the singular; 0 reads "0 recordings not uploaded".
  return count == 1 ? u"1 recording not uploaded"_s : u"%1 recordings not uploaded"_s.arg(count);
}

WaitingRecordingsRow::WaitingRecordingsRow() {
  using namespace ui;
  setObjectName(u"waitingRow"_s);
  m_offerRow = named(new QWidget, u"waitingOfferRow"_s);
  m_waitingLabel = makeWrappingLabel(u"waitingLabel"_s, QString(), TextShade::secondary);
  m_uploadWaitingButton = makeButton(u"uploadWaitingButton"_s, u"Upload"_s, ButtonSize::Small, 11);
  m_uploadWaitingButton->setAccessibleDescription(u"Uploads the recordings that were not uploaded"_s);
  m_discardWaitingButton = makeButton(u"discardWaitingButton"_s, u"Discard…"_s, ButtonSize::Small, 11);
  m_discardWaitingButton->setAccessibleDescription(
      u"Deletes the recordings that were not uploaded from this computer, after asking"_s);
  m_discardQuestion = new InlineQuestion(u"discardWaitingQuestion"_s, u"Delete"_s, u"Keep"_s);

  layOutLabelAboveButtons(m_offerRow, m_waitingLabel, {m_uploadWaitingButton, m_discardWaitingButton});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_offerRow);
  column->addWidget(m_discardQuestion);

  connect(m_uploadWaitingButton, &QPushButton::clicked, this, &WaitingRecordingsRow::uploadRequested);
  connect(m_discardWaitingButton, &QPushButton::clicked, this, [this] {
    m_offerRow->hide();
    // The wording takes m_count at click time, e.g. 3 gives "Delete the 3 recordings that were not
    // uploaded from this computer?".
    m_discardQuestion->ask(m_count == 1 ? u"Delete the recording that was not uploaded from this computer?"_s
                                      : u"Delete the %1 recordings that were not uploaded from this computer?"_s.arg(m_count));
  });
  // Only a confirmed question emits discardRequested; any closing of the question shows the offer
  // row again.
  connect(m_discardQuestion, &InlineQuestion::confirmed, this, &WaitingRecordingsRow::discardRequested);
  connect(m_discardQuestion, &InlineQuestion::closed, m_offerRow, &QWidget::show);
}

void WaitingRecordingsRow::setCount(int count) {
  // An unchanged count keeps the question open. A change, say from 2 to 3, withdraws it and shows
  // the offer row here directly.
  if (count != m_count && m_discardQuestion->isAsking()) {  // a question about other recordings is void
    m_discardQuestion->withdraw();
    m_offerRow->show();
  }
  m_count = count;
  m_waitingLabel->setText(waitingRecordingsText(count));
}

}  // namespace velto
