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
  uploadProgressBar = ui::named(new QProgressBar, u"uploadProgressBar"_s);
  uploadProgressBar->setAccessibleName(u"Upload progress"_s);
  uploadProgressBar->setTextVisible(false);
  uploadProgressBar->setFixedHeight(4);
  cancelUploadButton = ui::makeButton(u"cancelUploadButton"_s, u"Cancel Upload"_s, ui::ButtonSize::Small, 11);
  cancelUploadButton->setAccessibleDescription(u"Stops the upload; the recording waits to be uploaded later"_s);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(uploadProgressBar);
  column->addWidget(cancelUploadButton, 0, Qt::AlignHCenter);
  uploadProgressBar->hide();

  connect(cancelUploadButton, &QPushButton::clicked, this, [this] {
    cancelUploadButton->setEnabled(false);
    if (onCancelUpload) onCancelUpload();
  });
}

void UploadSection::showCommonPart() {
  m_isUploading = false;
  ui::setShown({uploadProgressBar, cancelUploadButton}, false);
  cancelUploadButton->setEnabled(true);
}

void UploadSection::showState(const AppState& state) {
  if (std::holds_alternative<state::Uploading>(state)) {
    m_isUploading = true;
    uploadProgressBar->setRange(0, 0);  // busy until the first progress report
    ui::setShown({uploadProgressBar, cancelUploadButton}, true);
  }
  ui::showWhileAnyControlShows(this);
}

void UploadSection::setProgress(qint64 sent, qint64 total) {
  if (!m_isUploading) return;
  if (total <= 0) {
    uploadProgressBar->setRange(0, 0);
    return;
  }
  constexpr int steps = 1000;
  uploadProgressBar->setRange(0, steps);
  uploadProgressBar->setValue(int(std::clamp<qint64>(sent, 0, total) * steps / total));
}

}  // namespace velto
