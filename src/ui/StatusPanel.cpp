#include "ui/StatusPanel.h"

#include "ui/LinkCodeSection.h"
#include "ui/OutcomeSection.h"
#include "ui/PanelControls.h"
#include "ui/PanelFooter.h"
#include "ui/PanelHeading.h"
#include "ui/PopupPlacement.h"
#include "ui/RecordingSection.h"
#include "ui/SystemColors.h"
#include "ui/UploadSection.h"
#include "ui/WaitingRecordingsRow.h"

#include <QLabel>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

// The panel's design width (see PanelControls.h).
constexpr int designPanelWidth = 280;

// The widgets Tab can reach, in the order the layouts show them: top to
// bottom, and left to right within a row.
void collectTabStops(const QLayout* layout, QList<QWidget*>& stops) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (const QLayout* inner = item->layout()) {
      collectTabStops(inner, stops);
    } else if (QWidget* widget = item->widget()) {
      if (widget->focusPolicy() & Qt::TabFocus) stops << widget;
      if (const QLayout* own = widget->layout()) collectTabStops(own, stops);
    }
  }
}

// Popups carry no frame; saying so keeps platforms from adding one.
constexpr Qt::WindowFlags popupFlags = Qt::Popup | Qt::FramelessWindowHint;

}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent, popupFlags), m_panelWidth(ui::scaled(designPanelWidth)) {
  setObjectName(u"statusPanel"_s);
  setWindowTitle(u"Velto"_s);
  buildSections();
  buildLayout();
  wireActions();

  // Widgets join the focus chain as they join the panel; Tab follows the
  // order they are shown in, however they were put together.
  QList<QWidget*> tabStops;
  collectTabStops(layout(), tabStops);
  for (qsizetype i = 1; i < tabStops.size(); ++i) setTabOrder(tabStops[i - 1], tabStops[i]);
  fitToContents();
}

void StatusPanel::buildSections() {
  m_heading = new PanelHeading(m_panelWidth - 32, this);  // inside the margins
  titleLabel = m_heading->titleLabel;
  subtitleLabel = m_heading->subtitleLabel;
  sep1 = m_heading->sep1;

  m_linkCode = new LinkCodeSection(this);
  linkInstructionLabel = m_linkCode->linkInstructionLabel;
  codeLabel = m_linkCode->codeLabel;
  openBrowserButton = m_linkCode->openBrowserButton;
  countdownLabel = m_linkCode->countdownLabel;
  linkStatusLabel = m_linkCode->linkStatusLabel;
  newCodeButton = m_linkCode->newCodeButton;

  m_form = new RecordingForm(this);
  formGrid = m_form;
  titleField = m_form->titleField;
  speakersField = m_form->speakersField;
  confidentialityMenu = m_form->confidentialityMenu;
  visibilityMenu = m_form->visibilityMenu;
  teamMenu = m_form->teamMenu;
  microphoneMenu = m_form->microphoneMenu;
  formGridConfidentialityRow = m_form->confidentialityRow;
  formGridVisibilityRow = m_form->visibilityRow;
  formGridTeamRow = m_form->teamRow;
  formGridMicrophoneRow = m_form->microphoneRow;

  m_recording = new RecordingSection(this);
  levelMeters = m_recording->levelMeters;
  durationLabel = m_recording->durationLabel;
  actionButton = m_recording->actionButton;
  cancelButton = m_recording->cancelButton;
  discardQuestion = m_recording->discardQuestion;

  m_outcome = new OutcomeSection(this);
  statusLabel = m_outcome->statusLabel;
  recoveryRow = m_outcome->recoveryRow;
  retryButton = m_outcome->retryButton;
  newRecordingButton = m_outcome->newRecordingButton;
  relinkButton = m_outcome->relinkButton;

  m_upload = new UploadSection(this);
  uploadProgressBar = m_upload->uploadProgressBar;
  cancelUploadButton = m_upload->cancelUploadButton;

  waitingRow = new WaitingRecordingsRow;

  m_footer = new PanelFooter(this);
  footerRow = m_footer->footerRow;
  sep2 = m_footer->sep2;
  startAtLoginCheck = m_footer->startAtLoginCheck;
  tryAgainButton = m_footer->tryAgainButton;
  settingsButton = m_footer->settingsButton;
  quitButton = m_footer->quitButton;
  openFailedLabel = m_footer->openFailedLabel;
}

void StatusPanel::buildLayout() {
  auto* stack = new QVBoxLayout(this);
  stack->setObjectName(u"stackView"_s);
  stack->setContentsMargins(16, 14, 16, 12);
  stack->setSpacing(8);
  // The recovery row (in the outcome) never shows with the upload or the
  // waiting recordings, so the outcome's status line and buttons can stay together.
  for (QWidget* section : std::initializer_list<QWidget*>{m_heading, m_linkCode, m_form, m_recording, m_outcome,
                                                          m_upload, waitingRow, m_footer})
    stack->addWidget(section);
}

void StatusPanel::wireActions() {
  // The sections call the panel's callbacks as they are when the click comes.
  const auto call = [this](std::function<void()> StatusPanel::* callback) {
    return [this, callback] {
      if (this->*callback) (this->*callback)();
    };
  };
  m_linkCode->onCodeClicked = call(&StatusPanel::onCodeClicked);
  m_linkCode->onOpenBrowser = call(&StatusPanel::onOpenBrowser);
  m_linkCode->onGetNewCode = call(&StatusPanel::onGetNewCode);
  m_form->onMicrophoneChosen = call(&StatusPanel::onMicrophoneChosen);
  m_form->onHeightChanged = [this] { fitToContents(); };
  m_recording->onStartRecording = call(&StatusPanel::onStartRecording);
  m_recording->onStopRecording = call(&StatusPanel::onStopRecording);
  m_recording->onCancelRecording = call(&StatusPanel::onCancelRecording);
  m_recording->onHeightChanged = [this] { fitToContents(); };
  m_outcome->onRetryUpload = call(&StatusPanel::onRetryUpload);
  m_outcome->onNewRecording = call(&StatusPanel::onNewRecording);
  m_outcome->onRelink = call(&StatusPanel::onRelink);
  m_upload->onCancelUpload = call(&StatusPanel::onCancelUpload);
  waitingRow->onUpload = call(&StatusPanel::onUploadWaiting);
  waitingRow->onDiscard = call(&StatusPanel::onDiscardWaiting);
  m_footer->onStartAtLoginToggled = call(&StatusPanel::onStartAtLoginToggled);
  m_footer->onTryAgain = call(&StatusPanel::onTryAgain);
  m_footer->onSettings = call(&StatusPanel::onSettings);
  m_footer->onQuit = call(&StatusPanel::onQuit);
}

void StatusPanel::update(const AppState& state, const std::optional<AppConfig>& config, const QString& speakers,
                         const QString& title, const QString& durationText) {
  // Every section first returns to the part all states share, then shows the
  // state: a control that hides or locks while it has the focus hands it to
  // one that already shows, as the user would expect in the new state.
  m_heading->showCommonPart(config);
  m_linkCode->showCommonPart();
  m_form->showCommonPart(speakers, title);
  m_recording->showCommonPart(durationText);
  m_outcome->showCommonPart();
  m_upload->showCommonPart();
  m_isReady = false;
  waitingRow->hide();
  m_footer->showCommonPart();

  m_heading->showState(state);
  m_linkCode->showState(state);
  m_form->showState(state);
  m_recording->showState(state);
  m_outcome->showState(state);
  m_upload->showState(state);
  m_isReady = std::holds_alternative<state::Ready>(state);
  showWaitingRow();
  m_footer->showState(state);
  fitToContents();
}

bool StatusPanel::isRecording() const { return m_recording->isRecording(); }

const QList<Team>& StatusPanel::teams() const { return m_form->teams(); }

void StatusPanel::applyOrgDefaults(const QString& visibility, const QString& confidentiality,
                                   const QList<Team>& teams) {
  m_form->applyOrgDefaults(visibility, confidentiality, teams);
  fitToContents();
}

void StatusPanel::showRecordingChoices(const std::optional<QString>& visibility,
                                       const std::optional<QString>& confidentiality, const std::optional<QString>& teamID) {
  m_form->showRecordingChoices(visibility, confidentiality, teamID);
}

std::optional<QString> StatusPanel::selectedTeamID() const { return m_form->selectedTeamID(); }

void StatusPanel::updateCountdown(int secondsLeft) {
  const int before = countdownLabel->sizeHint().height();
  m_linkCode->updateCountdown(secondsLeft);
  // The first text may make the line taller than it was empty: the panel grows
  // with it instead of cutting its last row.
  if (countdownLabel->sizeHint().height() != before) fitToContents();
}

void StatusPanel::showCodeExpired() {
  m_linkCode->showCodeExpired();
  fitToContents();
}

void StatusPanel::setUploadProgress(qint64 sent, qint64 total) { m_upload->setProgress(sent, total); }

void StatusPanel::setMicrophones(const QList<InputDevice>& inputs, const QString& chosen) {
  m_form->setMicrophones(inputs, chosen);
  fitToContents();
}

QString StatusPanel::selectedMicrophone() const { return m_form->selectedMicrophone(); }

void StatusPanel::setStartAtLogin(std::optional<bool> on) { m_footer->setStartAtLogin(on); }

void StatusPanel::setWaitingRecordings(int count) {
  m_waitingRecordings = count;
  waitingRow->setCount(count);
  showWaitingRow();
  fitToContents();
}

void StatusPanel::showWaitingRow() { waitingRow->setVisible(m_isReady && m_waitingRecordings > 0); }

void StatusPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (onOpened) onOpened();
}

void StatusPanel::showNotice(const QString& text, Notice kind) {
  m_outcome->showNotice(text, kind == Notice::error ? ui::TextShade::error : ui::TextShade::secondary);
  fitToContents();
}

void StatusPanel::showOpenFailure(const QString& text) {
  m_footer->showOpenFailure(text);
  fitToContents();
}

void StatusPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A theme switched between light and dark: every shade is measured against the new background.
  if (event->type() == QEvent::PaletteChange) ui::recolourTextShades(this);
}

void StatusPanel::keyPressEvent(QKeyEvent* event) {
  // Return in the form starts the recording, as a dialog's default button
  // would; a focused button takes Return itself.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && m_isReady && formGrid->isAncestorOf(focusWidget()) && actionButton->isVisible() &&
      actionButton->isEnabled()) {
    actionButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void StatusPanel::fitToContents() {
  QLayout* stack = layout();
  if (!stack) return;  // still being built
  ensurePolished();  // the style's fonts and margins change size hints on first show
  // Nested groups learn of hidden children only through posted events; settle
  // their size hints now so the height is right at once.
  for (QWidget* group : findChildren<QWidget*>()) {
    if (QLayout* inner = group->layout()) {
      inner->invalidate();
      group->updateGeometry();
    }
  }
  stack->invalidate();
  stack->activate();
  const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(m_panelWidth)
                                                : stack->totalSizeHint().height();
  setFixedSize(m_panelWidth, height);
  if (isVisible() && isPopup()) move(popupPosition(m_iconGeometry, m_cursor, size(), m_workArea));
}

void StatusPanel::showAt(const QRect& iconGeometry, const QPoint& cursor) {
  if (!isPopup()) setWindowFlags(popupFlags);
  const QPoint anchor = iconGeometry.isEmpty() ? cursor : iconGeometry.center();
  const QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  m_iconGeometry = iconGeometry;
  m_cursor = cursor;
  m_workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  move(popupPosition(m_iconGeometry, m_cursor, size(), m_workArea));
  show();
  raise();
  activateWindow();
}

void StatusPanel::showAsWindow() {
  // A small decorated window titled "Velto" that keeps its size (fitToContents).
  if (isPopup())
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  show();
  raise();
  activateWindow();
}

bool StatusPanel::isPopup() const { return windowType() == Qt::Popup; }

void StatusPanel::closePanel() { hide(); }

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (isPopup()) {
    painter.setPen(ui::separatorColor(palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace velto
