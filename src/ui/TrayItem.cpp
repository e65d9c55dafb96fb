#include "ui/TrayItem.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "ui/FormatDuration.h"
#include "ui/StatusIcons.h"
#include "ui/StatusPanel.h"
#include "ui/SystemColors.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace velto {

namespace {
double secondsBetween(TimePoint from, TimePoint to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace

TrayItem::TrayItem(StatusPanel& panel, QObject* parent)
    : QObject(parent), m_panel(panel), m_trayIcon(new QSystemTrayIcon(this)), m_toggleRecording(new QAction(this)) {
  m_trayIcon->setObjectName(u"trayButton"_s);
  m_trayIcon->setIcon(makeStatusIcon());
  m_trayIcon->setToolTip(u"Velto"_s);
  connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) trayIconClicked();
  });

  m_toggleRecording->setObjectName(u"toggleRecordingAction"_s);
  m_toggleRecording->setText(u"Toggle Recording"_s);
  m_toggleRecording->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  m_toggleRecording->setShortcutContext(Qt::WindowShortcut);
  connect(m_toggleRecording, &QAction::triggered, this, &TrayItem::hotkeyTriggered);
  m_panel.addAction(m_toggleRecording);

  m_panel.installEventFilter(this);
}

bool TrayItem::hasSystemTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayItem::show() {
  if (hasSystemTray()) {
    m_trayIcon->show();
  } else {
    qCInfo(lcTray, "No system tray available — showing the panel as a window");
    m_panel.showAsWindow();
  }
}

void TrayItem::updateUI(const AppState& state, const std::optional<AppConfig>& config, const QString& speakers,
                        const QString& title, TimePoint now) {
  m_trayIcon->setIcon(iconForState(state));
  QString durationText = u"00:00"_s;
  if (const auto* recording = std::get_if<state::Recording>(&state)) {
    durationText = formatDuration(secondsBetween(recording->startedAt, now));
    setTitle(u" "_s + durationText);
  } else {
    setTitle(QString());
  }
  m_panel.update(state, config, speakers, title, durationText);
}

void TrayItem::showElapsed(TimePoint startedAt, TimePoint now) {
  setTitle(u" "_s + formatDuration(secondsBetween(startedAt, now)));
}

void TrayItem::setTitle(const QString& title) {
  m_title = title;
  m_trayIcon->setToolTip(u"Velto"_s + title);
}

void TrayItem::trayIconClicked() {
  if (m_panel.isVisible()) {
    m_closingPanel = true;
    m_panel.closePanel();
    m_closingPanel = false;
    return;
  }
  // A click on the icon while the popup is open first closes the popup as an
  // outside click; the click's own activation must not open it again.
  if (m_popupClosedByOutsideClick.isValid() &&
      m_popupClosedByOutsideClick.elapsed() < timing().trayClickAfterPopupClose.count()) {
    m_popupClosedByOutsideClick.invalidate();
    return;
  }
  if (hasSystemTray()) {
    m_panel.showAt(m_trayIcon->geometry(), QCursor::pos());
  } else {
    m_panel.showAsWindow();
  }
}

void TrayItem::hotkeyTriggered() {
  if (onToggleRecording) onToggleRecording();
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_panel && event->type() == QEvent::Hide && !m_closingPanel && m_panel.isPopup()) {
    m_popupClosedByOutsideClick.start();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velto
