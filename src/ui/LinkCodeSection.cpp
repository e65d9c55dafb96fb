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
  linkInstructionLabel = ui::makeWrappingLabel(
      u"linkInstructionLabel"_s, u"Enter this code on the website\nto link your device:"_s, TextShade::secondary);
  codeLabel = ui::makeLabel(u"codeLabel"_s, QString(), 24, TextShade::primary);
  codeLabel->setFont(ui::fixedPitchFont(24, QFont::Bold));
  codeLabel->setAccessibleDescription(u"Click to copy the code"_s);
  codeLabel->setCursor(Qt::PointingHandCursor);
  codeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  codeLabel->installEventFilter(this);
  openBrowserButton =
      ui::makeButton(u"openBrowserButton"_s, u"Open "_s + defaultServerURL() + u"/link"_s, ButtonSize::Regular, 11);
  openBrowserButton->setAccessibleDescription(u"Opens the page where you enter the code, in your browser"_s);
  countdownLabel = ui::makeLabel(u"countdownLabel"_s, QString(), 11, TextShade::tertiary);
  linkStatusLabel = ui::makeLabel(u"linkStatusLabel"_s, waitingText, 11, TextShade::secondary);
  newCodeButton = ui::makeButton(u"newCodeButton"_s, u"Get New Code"_s, ButtonSize::Regular, 13);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(linkInstructionLabel);
  column->addWidget(codeLabel, 0, Qt::AlignHCenter);
  column->addWidget(openBrowserButton, 0, Qt::AlignHCenter);
  column->addWidget(countdownLabel);
  column->addWidget(linkStatusLabel);
  column->addWidget(newCodeButton, 0, Qt::AlignHCenter);

  connect(openBrowserButton, &QPushButton::clicked, this, [this] {
    if (onOpenBrowser) onOpenBrowser();
  });
  connect(newCodeButton, &QPushButton::clicked, this, [this] {
    newCodeButton->setEnabled(false);
    if (onGetNewCode) onGetNewCode();
  });
  showCommonPart();
  hide();  // until a code shows
}

void LinkCodeSection::showCommonPart() {
  ui::setShown({linkInstructionLabel, codeLabel, openBrowserButton, countdownLabel, linkStatusLabel, newCodeButton},
               false);
  newCodeButton->setEnabled(true);
}

void LinkCodeSection::showState(const AppState& state) {
  if (const auto* linking = std::get_if<state::Linking>(&state)) {
    codeLabel->setText(linking->code);
    ui::setShown({linkInstructionLabel, codeLabel, openBrowserButton, countdownLabel, linkStatusLabel}, true);
    linkStatusLabel->setText(waitingText);
    ui::setTextShade(linkStatusLabel, TextShade::secondary);
  }
  ui::showWhileAnyControlShows(this);
}

void LinkCodeSection::updateCountdown(int secondsLeft) {
  const int seconds = std::max(secondsLeft, 0);
  countdownLabel->setText(u"Code expires in %1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void LinkCodeSection::showCodeExpired() {
  linkStatusLabel->setText(u"Code expired"_s);
  ui::setTextShade(linkStatusLabel, TextShade::warning);
  countdownLabel->hide();
  newCodeButton->show();
  ui::showWhileAnyControlShows(this);
}

void LinkCodeSection::codeClicked() {
  if (onCodeClicked) onCodeClicked();
  // A second click during the feedback must not take "Copied!" for the code.
  if (codeLabel->text() != copiedText) m_codeBeforeCopied = codeLabel->text();
  codeLabel->setText(copiedText);
  QTimer::singleShot(timing().copiedFeedback, this, [this] {
    // A new code shown in the meantime stays.
    if (codeLabel->text() == copiedText) codeLabel->setText(m_codeBeforeCopied);
  });
}

bool LinkCodeSection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == codeLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    codeClicked();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velto
