/*
 * Shows an upload's progress bar and Cancel Upload button only while the state is Uploading.
 * showCommonPart() hides both, clears the uploading flag and re-enables the button. showState()
 * only ever shows them, so hiding them for other states rests on showCommonPart() having run
 * before it. setProgress() maps byte counts onto the bar and is ignored outside an upload.
 */
#include "ui/UploadSection.h"

#include "ui/PanelControls.h"

#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velto {

UploadSection::UploadSection(QWidget* parent) : QWidget(parent) {
  setObjectName(u"uploadSection"_s);
  m_uploadProgressBar = ui::named(new QProgressBar, u"uploadProgressBar"_s);
  m_uploadProgressBar->setAccessibleName(u"Upload progress"_s);
  m_uploadProgressBar->setTextVisible(false);
  m_uploadProgressBar->setFixedHeight(4);
  m_cancelUploadButton = ui::makeButton(u"cancelUploadButton"_s, u"Cancel Upload"_s, ui::ButtonSize::Small, 11);
  m_cancelUploadButton->setAccessibleDescription(u"Stops the upload; the recording waits to be uploaded later"_s);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(m_uploadProgressBar);
  column->addWidget(m_cancelUploadButton, 0, Qt::AlignHCenter);
  m_uploadProgressBar->hide();

  connect(m_cancelUploadButton, &QPushButton::clicked, this, [this] {
    // Disabled at once so repeated clicks send one request; only showCommonPart() enables it
    // again.
    m_cancelUploadButton->setEnabled(false);
    Q_EMIT cancelUploadRequested();
  });
}

void UploadSection::showCommonPart() {
  m_isUploading = false;
  ui::setShown({m_uploadProgressBar, m_cancelUploadButton}, false);
  m_cancelUploadButton->setEnabled(true);
}

void UploadSection::showState(const AppState& state) {
  if (std::holds_alternative<state::Uploading>(state)) {
    m_isUploading = true;
    m_uploadProgressBar->setRange(0, 0);  // busy until the first progress report
    ui::setShown({m_uploadProgressBar, m_cancelUploadButton}, true);
  }
  ui::showWhileAnyControlShows(this);
}

void UploadSection::setProgress(qint64 sent, qint64 total) {
  if (!m_isUploading) return;
  if (total <= 0) {
    m_uploadProgressBar->setRange(0, 0);
    return;
  }
  // The bar counts in thousandths so byte totals beyond int still fit: 2,500 of 10,000 bytes gives
  // 2500 * 1000 / 10000 = 250, a quarter full. A sent count past the total is clamped to a full
  // bar.
  constexpr int steps = 1000;
  m_uploadProgressBar->setRange(0, steps);
  m_uploadProgressBar->setValue(int(std::clamp<qint64>(sent, 0, total) * steps / total));
}

}  // namespace velto
