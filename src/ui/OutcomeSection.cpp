/*
 * Shows a one-line outcome in a shade and, after a failure, a row of recovery buttons. The
 * constructor builds everything hidden and wires the buttons to signals. showState writes the
 * status for the states it handles; for state::Failed it also shows the row, choosing Retry or
 * Re-link from s.unlinked. showNotice writes the same label with no state behind it. Both end by
 * letting showWhileAnyControlShows settle the section's own visibility.
 */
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
  m_statusLabel = ui::makeWrappingLabel(u"statusLabel"_s, QString(), TextShade::secondary);
  m_retryButton = ui::makeButton(u"retryButton"_s, u"Retry Upload"_s, ButtonSize::Regular, 12);
  m_retryButton->setAccessibleDescription(u"Uploads the recording again with the details in the form"_s);
  m_newRecordingButton = ui::makeButton(u"newRecordingButton"_s, u"New Recording"_s, ButtonSize::Regular, 12);
  m_newRecordingButton->setAccessibleDescription(
      u"Keeps this recording for a later upload and starts over with a new meeting"_s);
  m_relinkButton = ui::makeButton(u"relinkButton"_s, u"Re-link Device"_s, ButtonSize::Regular, 12);
  m_relinkButton->setAccessibleDescription(u"Links this computer to your account again"_s);

  // The three recovery buttons sit in one centred row, shown or hidden as a whole.
  m_recoveryRow = ui::named(new QWidget, u"recoveryRow"_s);
  auto* recovery = new QHBoxLayout(m_recoveryRow);
  recovery->setContentsMargins(0, 0, 0, 0);
  recovery->setSpacing(8);
  recovery->addWidget(m_retryButton);
  recovery->addWidget(m_newRecordingButton);
  recovery->addWidget(m_relinkButton);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(m_statusLabel);
  column->addWidget(m_recoveryRow, 0, Qt::AlignHCenter);
  ui::setShown({m_statusLabel, m_recoveryRow}, false);
  hide();  // until there is something to say

  // Takes the signal as a member pointer, so one lambda serves both buttons that disable
  // themselves. New Recording is connected directly and stays enabled.
  const auto disableAndSignal = [this](QPushButton* button, void (OutcomeSection::*signal)()) {
    connect(button, &QPushButton::clicked, this, [this, button, signal] {
      button->setEnabled(false);
      Q_EMIT (this->*signal)();
    });
  };
  disableAndSignal(m_retryButton, &OutcomeSection::retryRequested);
  disableAndSignal(m_relinkButton, &OutcomeSection::relinkRequested);
  connect(m_newRecordingButton, &QPushButton::clicked, this, &OutcomeSection::newRecordingRequested);
}

void OutcomeSection::showCommonPart() {
  // Hides the label, the row and Re-link, and re-enables the two buttons that disable themselves.
  // Retry's visibility is set again only for Failed.
  ui::setShown({m_relinkButton, m_statusLabel, m_recoveryRow}, false);
  m_retryButton->setEnabled(true);
  m_relinkButton->setEnabled(true);
}

void OutcomeSection::showState(const AppState& state) {
  // One branch per handled state. Any other alternative of AppState compiles to an empty body and
  // sets no status.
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
          m_recoveryRow->show();
          // Re-link and Retry exclude each other: unlinked shows only Re-link, otherwise only
          // Retry shows.
          m_relinkButton->setVisible(s.unlinked);
          m_retryButton->setVisible(!s.unlinked);
          m_retryButton->setText(s.retrying ? u"Retry Now"_s : u"Retry Upload"_s);
        }
      },
      state);
  ui::showWhileAnyControlShows(this);
}

QWidget* OutcomeSection::primaryAction() const {
  // Follows the choice made for Failed: Re-link while it is shown, Retry otherwise.
  return m_relinkButton->isHidden() ? m_retryButton : m_relinkButton;
}

void OutcomeSection::showNotice(const QString& text, TextShade shade) {
  // Only the label changes here; the recovery row keeps whatever visibility it had.
  setStatus(text, shade);
  ui::showWhileAnyControlShows(this);
}

void OutcomeSection::setStatus(const QString& text, TextShade shade) {
  m_statusLabel->setText(text);
  ui::setTextShade(m_statusLabel, shade);
  // Within this file the status label is shown only here.
  m_statusLabel->show();
}

}  // namespace velto
