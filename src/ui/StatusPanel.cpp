#include "ui/StatusPanel.h"

#include "ui/Accessibility.h"
#include "ui/LinkCodeSection.h"
#include "ui/OutcomeSection.h"
#include "ui/PanelControls.h"
#include "ui/PanelFooter.h"
#include "ui/PanelHeading.h"
#include "ui/PopupPlacement.h"
#include "ui/RecordingForm.h"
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
  ui::installAccessibleInterfaces();  // before anything asks for the panel's own
  setObjectName(u"statusPanel"_s);
  setWindowTitle(u"Velto"_s);
  setAccessibleName(u"Velto"_s);
  buildSections();
  buildLayout();
  wireSignals();

  // Widgets join the focus chain as they join the panel; Tab follows the
  // order they are shown in, however they were put together.
  QList<QWidget*> tabStops;
  collectTabStops(layout(), tabStops);
  for (qsizetype i = 1; i < tabStops.size(); ++i) setTabOrder(tabStops[i - 1], tabStops[i]);
  fitToContents();
}

void StatusPanel::buildSections() {
  m_heading = new PanelHeading(m_panelWidth - 32, this);  // inside the margins
  m_linkCode = new LinkCodeSection(this);
  m_form = new RecordingForm(this);
  m_recording = new RecordingSection(this);
  m_outcome = new OutcomeSection(this);
  m_upload = new UploadSection(this);
  m_waitingRow = new WaitingRecordingsRow;
  m_footer = new PanelFooter(this);
}

void StatusPanel::buildLayout() {
  auto* stack = new QVBoxLayout(this);
  stack->setObjectName(u"stackView"_s);
  stack->setAlignment(Qt::AlignTop);  // what a taller window has to spare goes below
  stack->setContentsMargins(16, 14, 16, 12);
  stack->setSpacing(8);
  // The recovery row (in the outcome) never shows with the upload or the
  // waiting recordings, so the outcome's status line and buttons can stay together.
  for (QWidget* section : std::initializer_list<QWidget*>{m_heading, m_linkCode, m_form, m_recording, m_outcome,
                                                          m_upload, m_waitingRow, m_footer})
    stack->addWidget(section);
}

void StatusPanel::wireSignals() {
  connect(m_linkCode, &LinkCodeSection::codeClicked, this, &StatusPanel::codeClicked);
  connect(m_linkCode, &LinkCodeSection::openLinkPageRequested, this, &StatusPanel::openLinkPageRequested);
  connect(m_linkCode, &LinkCodeSection::newCodeRequested, this, &StatusPanel::newCodeRequested);
  connect(m_form, &RecordingForm::microphoneChosen, this, &StatusPanel::microphoneChosen);
  connect(m_recording, &RecordingSection::startRequested, this, [this] { Q_EMIT startRequested(details()); });
  connect(m_recording, &RecordingSection::stopRequested, this, &StatusPanel::stopRequested);
  connect(m_recording, &RecordingSection::pauseRequested, this, &StatusPanel::pauseRequested);
  connect(m_recording, &RecordingSection::resumeRequested, this, &StatusPanel::resumeRequested);
  connect(m_recording, &RecordingSection::cancelRequested, this, &StatusPanel::cancelRequested);
  connect(m_recording, &RecordingSection::recordCallRequested, this, &StatusPanel::recordCallRequested);
  connect(m_recording, &RecordingSection::callOfferDeclined, this, &StatusPanel::callOfferDeclined);
  connect(m_recording, &RecordingSection::keepRecordingRequested, this, &StatusPanel::keepRecordingRequested);
  connect(m_outcome, &OutcomeSection::retryRequested, this, [this] { Q_EMIT retryRequested(details()); });
  connect(m_outcome, &OutcomeSection::newRecordingRequested, this, &StatusPanel::newRecordingRequested);
  connect(m_outcome, &OutcomeSection::relinkRequested, this, &StatusPanel::relinkRequested);
  connect(m_upload, &UploadSection::cancelUploadRequested, this, &StatusPanel::cancelUploadRequested);
  connect(m_waitingRow, &WaitingRecordingsRow::uploadRequested, this, &StatusPanel::uploadWaitingRequested);
  connect(m_waitingRow, &WaitingRecordingsRow::discardRequested, this, &StatusPanel::discardWaitingRequested);
  connect(m_footer, &PanelFooter::startAtLoginToggled, this, &StatusPanel::startAtLoginToggled);
  connect(m_footer, &PanelFooter::tryAgainRequested, this, &StatusPanel::tryAgainRequested);
  connect(m_footer, &PanelFooter::settingsRequested, this, &StatusPanel::settingsRequested);
  connect(m_footer, &PanelFooter::quitRequested, this, &StatusPanel::quitRequested);
  connect(m_form, &RecordingForm::heightChanged, this, &StatusPanel::fitToContents);
  connect(m_recording, &RecordingSection::heightChanged, this, &StatusPanel::fitToContents);
  connect(m_linkCode, &LinkCodeSection::heightChanged, this, &StatusPanel::fitToContents);
}

void StatusPanel::showState(const AppState& state, const std::optional<AppConfig>& config) {
  // Every section first returns to the part all states share, then shows the
  // state: a control that hides or locks while it has the focus hands it to
  // one that already shows, as the user would expect in the new state.
  m_heading->showCommonPart(config);
  m_linkCode->showCommonPart();
  m_form->showCommonPart();
  m_recording->showCommonPart(u"00:00"_s);
  m_outcome->showCommonPart();
  m_upload->showCommonPart();
  m_isReady = false;
  m_waitingRow->hide();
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
  // A new kind of state moves the focus; the same one again leaves it with
  // the user (say typing a title), unless its control went away.
  const QWidget* focused = focusWidget();
  if (state.index() != m_shownState || !focused || !focused->isVisibleTo(this) || !focused->isEnabled())
    focusPrimaryAction();
  m_shownState = state.index();
}

void StatusPanel::focusPrimaryAction() {
  for (QWidget* action : {m_linkCode->primaryAction(), m_footer->primaryAction(), m_outcome->primaryAction(),
                          m_recording->primaryAction()}) {
    if (action->isVisibleTo(this) && action->isEnabled()) return action->setFocus(Qt::OtherFocusReason);
  }
  setFocus(Qt::OtherFocusReason);
}

void StatusPanel::showElapsed(const QString& durationText) { m_recording->showElapsed(durationText); }

void StatusPanel::askAboutLongPause(bool ask) { m_recording->askAboutLongPause(ask); }

void StatusPanel::showLevels(const AudioLevels& levels) { m_recording->showLevels(levels); }

void StatusPanel::showCallOffer(const QString& application) {
  m_recording->showCallOffer(m_isReady ? application : QString());
}

void StatusPanel::showAutoStop(const QString& text) {
  m_recording->showAutoStop(m_recording->isRecording() ? text : QString());
}

void StatusPanel::showDetails(const RecordingDetails& details) { m_form->showDetails(details); }

RecordingDetails StatusPanel::details() const { return m_form->details(); }

bool StatusPanel::titleEdited() const { return m_form->titleEdited(); }

void StatusPanel::applyOrgDefaults(const QString& visibility, const QString& confidentiality,
                                   const QList<Team>& teams) {
  m_form->applyOrgDefaults(visibility, confidentiality, teams);
  fitToContents();
}

void StatusPanel::updateCountdown(int secondsLeft) { m_linkCode->updateCountdown(secondsLeft); }

void StatusPanel::showCodeExpired() {
  m_linkCode->showCodeExpired();
  focusPrimaryAction();  // Get New Code
}

void StatusPanel::setUploadProgress(qint64 sent, qint64 total) { m_upload->setProgress(sent, total); }

void StatusPanel::setMicrophones(const QList<InputDevice>& inputs, const QString& chosen) {
  m_form->setMicrophones(inputs, chosen);
  fitToContents();
}

void StatusPanel::setStartAtLogin(std::optional<bool> on) { m_footer->setStartAtLogin(on); }

void StatusPanel::setWaitingRecordings(int count) {
  m_waitingRecordings = count;
  m_waitingRow->setCount(count);
  showWaitingRow();
  fitToContents();
}

void StatusPanel::showWaitingRow() { m_waitingRow->setVisible(m_isReady && m_waitingRecordings > 0); }

void StatusPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  focusPrimaryAction();
  Q_EMIT opened();
}

void StatusPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  Q_EMIT closed();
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
  // Qt's own Wayland title bar (GNOME) draws a maximise button whatever the
  // window asks for; a window of one size is not maximised by it.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
    setWindowState(windowState() & ~Qt::WindowMaximized);
}

void StatusPanel::keyPressEvent(QKeyEvent* event) {
  // Return in the form starts the recording, as a dialog's default button
  // would; a focused button takes Return itself.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && m_isReady && m_form->isAncestorOf(focusWidget()) && m_recording->pressAction()) return;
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
  const int needed = stack->hasHeightForWidth() ? stack->totalHeightForWidth(m_panelWidth)
                                                : stack->totalSizeHint().height();
  // A popup fits what it shows. A window keeps the tallest height it has
  // needed, its content at the top: it does not jump about the desktop with
  // every state.
  if (!isPopup()) m_windowHeight = std::max(m_windowHeight, needed);
  setFixedSize(m_panelWidth, isPopup() ? needed : m_windowHeight);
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
  if (isPopup()) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);  // a fixed size: no maximise button
    fitToContents();
  }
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
