#include "ui/OutcomeSection.h"

#include "ui/PanelControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

using ui::ButtonSize;
using ui::TextShade;

OutcomeSection::OutcomeSection(QWidget* parent) : QWidget(parent) {
  setObjectName(u"outcomeSection"_s);
  statusLabel = ui::makeWrappingLabel(u"statusLabel"_s, QString(), TextShade::secondary);
  retryButton = ui::makeButton(u"retryButton"_s, u"Retry Upload"_s, ButtonSize::Regular, 12);
  retryButton->setAccessibleDescription(u"Uploads the recording again with the details in the form"_s);
  newRecordingButton = ui::makeButton(u"newRecordingButton"_s, u"New Recording"_s, ButtonSize::Regular, 12);
  newRecordingButton->setAccessibleDescription(
      u"Keeps this recording for a later upload and starts over with a new meeting"_s);
  relinkButton = ui::makeButton(u"relinkButton"_s, u"Re-link Device"_s, ButtonSize::Regular, 12);
  relinkButton->setAccessibleDescription(u"Links this computer to your account again"_s);

  recoveryRow = ui::named(new QWidget, u"recoveryRow"_s);
  auto* recovery = new QHBoxLayout(recoveryRow);
  recovery->setContentsMargins(0, 0, 0, 0);
  recovery->setSpacing(8);
  recovery->addWidget(retryButton);
  recovery->addWidget(newRecordingButton);
  recovery->addWidget(relinkButton);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(statusLabel);
  column->addWidget(recoveryRow, 0, Qt::AlignHCenter);
  ui::setShown({statusLabel, recoveryRow}, false);
  hide();  // until there is something to say

  const auto disableAndCall = [this](QPushButton* button, std::function<void()> OutcomeSection::* callback) {
    connect(button, &QPushButton::clicked, this, [this, button, callback] {
      button->setEnabled(false);
      if (this->*callback) (this->*callback)();
    });
  };
  disableAndCall(retryButton, &OutcomeSection::onRetryUpload);
  disableAndCall(relinkButton, &OutcomeSection::onRelink);
  connect(newRecordingButton, &QPushButton::clicked, this, [this] {
    if (onNewRecording) onNewRecording();
  });
}

void OutcomeSection::showCommonPart() {
  ui::setShown({relinkButton, statusLabel, recoveryRow}, false);
  retryButton->setEnabled(true);
  relinkButton->setEnabled(true);
}

void OutcomeSection::showState(const AppState& state) {
  std::visit(
      [&]<typename S>(const S& s) {
        if constexpr (std::is_same_v<S, state::NotConfigured>) {
          setStatus(s.message, TextShade::error);
        } else if constexpr (std::is_same_v<S, state::LinkSuccess>) {
          setStatus(u"Linked to "_s + s.email, TextShade::success);
        } else if constexpr (std::is_same_v<S, state::Uploading>) {
          setStatus(u"Uploading to server…"_s, TextShade::secondary);
        } else if constexpr (std::is_same_v<S, state::UploadSuccess>) {
          setStatus(u"Uploaded: "_s + s.title, TextShade::success);
        } else if constexpr (std::is_same_v<S, state::Failed>) {
          setStatus(s.message, TextShade::error);
          recoveryRow->show();
          relinkButton->setVisible(s.unlinked);
          retryButton->setVisible(!s.unlinked);
        }
      },
      state);
  ui::showWhileAnyControlShows(this);
}

void OutcomeSection::showNotice(const QString& text, TextShade shade) {
  setStatus(text, shade);
  ui::showWhileAnyControlShows(this);
}

void OutcomeSection::setStatus(const QString& text, TextShade shade) {
  statusLabel->setText(text);
  ui::setTextShade(statusLabel, shade);
  statusLabel->show();
}

}  // namespace velto
