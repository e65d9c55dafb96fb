/*
 * Shows the device-linking steps and reports user actions through signals. The constructor builds
 * a column with every part hidden. showState fills in and shows the code parts only for
 * state::Linking, then hands the section's own visibility to showWhileAnyControlShows. Later,
 * updateCountdown and showCodeExpired change the lower lines and emit heightChanged when the
 * height can change. A left click on the code, caught in eventFilter, emits codeClicked and shows
 * "Copied!" until a timer puts the code back.
 */
#include "ui/LinkCodeSection.h"

#include "config/DefaultServer.h"
#include "config/Timing.h"
#include "ui/PanelControls.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velto {

using ui::ButtonSize;
using ui::TextShade;

namespace {
const QString copiedText = u"Copied!"_s;
const QString waitingText = u"Waiting for link..."_s;
}  // namespace

LinkCodeSection::LinkCodeSection(QWidget* parent) : QWidget(parent) {
  setObjectName(u"linkCodeSection"_s);
  m_linkInstructionLabel = ui::makeWrappingLabel(
      u"linkInstructionLabel"_s, u"Enter this code on the website\nto link your device:"_s, TextShade::secondary);
  m_codeLabel = ui::makeLabel(u"codeLabel"_s, QString(), 24, TextShade::primary);
  // A bold fixed-pitch font replaces the font makeLabel set, at the same size.
  m_codeLabel->setFont(ui::fixedPitchFont(24, QFont::Bold));
  m_codeLabel->setAccessibleDescription(u"Click to copy the code"_s);
  m_codeLabel->setCursor(Qt::PointingHandCursor);
  // With no text interaction the label does not select text on a click, and the release is handled
  // in eventFilter.
  m_codeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  // The section itself filters the label's events; see eventFilter.
  m_codeLabel->installEventFilter(this);
  m_openBrowserButton =
      ui::makeButton(u"openBrowserButton"_s, u"Open "_s + defaultServerUrl() + u"/link"_s, ButtonSize::Regular, 11);
  m_openBrowserButton->setAccessibleDescription(u"Opens the page where you enter the code, in your browser"_s);
  m_countdownLabel = ui::makeLabel(u"countdownLabel"_s, QString(), 11, TextShade::tertiary);
  m_linkStatusLabel = ui::makeLabel(u"linkStatusLabel"_s, waitingText, 11, TextShade::secondary);
  m_newCodeButton = ui::makeButton(u"newCodeButton"_s, u"Get New Code"_s, ButtonSize::Regular, 13);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(m_linkInstructionLabel);
  column->addWidget(m_codeLabel, 0, Qt::AlignHCenter);
  column->addWidget(m_openBrowserButton, 0, Qt::AlignHCenter);
  column->addWidget(m_countdownLabel);
  column->addWidget(m_linkStatusLabel);
  column->addWidget(m_newCodeButton, 0, Qt::AlignHCenter);

  connect(m_openBrowserButton, &QPushButton::clicked, this, &LinkCodeSection::openLinkPageRequested);
  // The button disables itself at once, so repeated clicks send one request; showCommonPart
  // enables it again.
  connect(m_newCodeButton, &QPushButton::clicked, this, [this] {
    m_newCodeButton->setEnabled(false);
    Q_EMIT newCodeRequested();
  });
  // Every part starts hidden, and hide() keeps the section out of view until a state shows it.
  showCommonPart();
  hide();  // until a code shows
}

void LinkCodeSection::showCommonPart() {
  // showState shows parts only for Linking, so this reset is what leaves a non-linking state with
  // every part hidden.
  ui::setShown({m_linkInstructionLabel, m_codeLabel, m_openBrowserButton, m_countdownLabel, m_linkStatusLabel, m_newCodeButton},
               false);
  m_newCodeButton->setEnabled(true);
}

void LinkCodeSection::showState(const AppState& state) {
  if (const auto* linking = std::get_if<state::Linking>(&state)) {
    m_codeLabel->setText(linking->code);
    // The new-code button is left out here; only showCodeExpired shows it.
    ui::setShown({m_linkInstructionLabel, m_codeLabel, m_openBrowserButton, m_countdownLabel, m_linkStatusLabel}, true);
    // The text and shade are reset because showCodeExpired may have left "Code expired" in the
    // warning shade.
    m_linkStatusLabel->setText(waitingText);
    ui::setTextShade(m_linkStatusLabel, TextShade::secondary);
  }
  ui::showWhileAnyControlShows(this);
}

void LinkCodeSection::updateCountdown(int secondsLeft) {
  const int before = m_countdownLabel->sizeHint().height();
  // A negative count shows as 0:00. For example, 125 gives "Code expires in 2:05", with minutes
  // unpadded and seconds padded to two digits.
  const int seconds = std::max(secondsLeft, 0);
  m_countdownLabel->setText(u"Code expires in %1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
  // The first text may make the line taller than it was empty.
  if (m_countdownLabel->sizeHint().height() != before) Q_EMIT heightChanged();
}

void LinkCodeSection::showCodeExpired() {
  m_linkStatusLabel->setText(u"Code expired"_s);
  ui::setTextShade(m_linkStatusLabel, TextShade::warning);
  m_countdownLabel->hide();
  // The countdown line goes and the button line comes, so the section's height can change; hence
  // the signal below.
  m_newCodeButton->show();
  ui::showWhileAnyControlShows(this);
  Q_EMIT heightChanged();
}

QWidget* LinkCodeSection::primaryAction() const {
  // Once showCodeExpired has shown the new-code button, that button is the main action.
  return m_newCodeButton->isHidden() ? m_openBrowserButton : m_newCodeButton;
}

void LinkCodeSection::copyCode() {
  Q_EMIT codeClicked();
  // A second click during the feedback must not take "Copied!" for the code.
  if (m_codeLabel->text() != copiedText) m_codeBeforeCopied = m_codeLabel->text();
  m_codeLabel->setText(copiedText);
  // The timer is tied to the section, so the callback does not run once the section is gone.
  QTimer::singleShot(timing().copiedFeedback, this, [this] {
    // A new code shown in the meantime stays.
    if (m_codeLabel->text() == copiedText) m_codeLabel->setText(m_codeBeforeCopied);
  });
}

bool LinkCodeSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_codeLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    copyCode();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velto
