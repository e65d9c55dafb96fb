#include "ui/TrayItem.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "ui/FormatDuration.h"
#include "ui/StatusIcons.h"
#include "ui/StatusPanel.h"
#include "ui/TrayMenu.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

namespace velto {

namespace {
// On Wayland a client can't place its windows or read the pointer's position.
bool windowsArePlacedByTheDesktop() { return QGuiApplication::platformName().startsWith(u"wayland"_s); }
}  // namespace

TrayItem::TrayItem(StatusPanel& panel, QObject* parent)
    : QObject(parent),
      m_panel(panel),
      m_trayIcon(new QSystemTrayIcon(this)),
      m_menu(new TrayMenu(this)),
      m_toggleRecording(new QAction(this)),
      m_state(initialAppState()) {
  m_trayIcon->setObjectName(u"trayButton"_s);
  showIcon(state::Ready{});
  m_trayIcon->setContextMenu(m_menu->menu());
  refreshToolTip();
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

TrayItem::~TrayItem() { m_panel.removeEventFilter(this); }

bool TrayItem::hasSystemTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool TrayItem::panelIsPopup() const { return hasSystemTray() && !windowsArePlacedByTheDesktop(); }

void TrayItem::show() {
  if (hasSystemTray()) {
    m_trayIcon->show();
  } else {
    qCInfo(lcTray, "No system tray available — showing the panel as a window");
    m_panel.showAsWindow();
  }
}

void TrayItem::updateUI(const AppState& state, const std::optional<AppConfig>& config, const QString& recordingTitle,
                        TimePoint now) {
  showIcon(state);
  if (!std::holds_alternative<state::Uploading>(state)) m_uploadPercent = -1;
  m_state = state;
  m_recordingTitle = recordingTitle;
  m_panel.showState(state, config);
  if (std::holds_alternative<state::Recording>(state)) showElapsed(now);
  else setTitle(QString());
}

void TrayItem::showElapsed(TimePoint now) {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  const double recorded = std::chrono::duration<double>(recording->recorded(now)).count();
  setTitle(u" "_s + formatMinutes(recorded));
  m_panel.showElapsed(formatDuration(recorded));
}

void TrayItem::showUploadProgress(qint64 sent, qint64 total) {
  const int percent = total > 0 ? int(std::clamp<qint64>(sent * 100 / total, 0, 100)) : 0;
  if (percent == m_uploadPercent) return;
  m_uploadPercent = percent;
  refreshToolTip();
}

void TrayItem::setTitle(const QString& title) {
  m_title = title;
  refreshToolTip();
}

QString TrayItem::toolTip() const { return u"Velto — "_s + stateInWords(true); }

QString TrayItem::windowTitle() const { return u"Velto — "_s + stateInWords(false); }

QString TrayItem::stateInWords(bool withMeetingTitle) const {
  return std::visit(
      [&]<typename S>(const S&) -> QString {
        if constexpr (std::is_same_v<S, state::NotConfigured>) return u"Not linked"_s;
        if constexpr (std::is_same_v<S, state::Linking>) return u"Linking"_s;
        if constexpr (std::is_same_v<S, state::LinkSuccess>) return u"Linked"_s;
        if constexpr (std::is_same_v<S, state::Recording>) {
          const bool paused = std::get<state::Recording>(m_state).pausedAt.has_value();
          const QString recording = (paused ? u"Paused"_s : u"Recording"_s) + m_title;
          return !withMeetingTitle || m_recordingTitle.isEmpty() ? recording : recording + u" · "_s + m_recordingTitle;
        }
        if constexpr (std::is_same_v<S, state::UploadSuccess>) return u"Uploaded"_s;
        if constexpr (std::is_same_v<S, state::Failed>) return u"Upload failed"_s;
        if constexpr (std::is_same_v<S, state::Ready>) return u"Ready"_s;
        if constexpr (std::is_same_v<S, state::Uploading>)
          return m_uploadPercent < 0 ? u"Uploading"_s : u"Uploading %1 %"_s.arg(m_uploadPercent);
      },
      m_state);
}

// The desktop hears of the tooltip and the icon only when they change: a
// tray host redraws (and a StatusNotifierItem host is sent a D-Bus signal)
// on each, and the clock ticks up to ten times a second. The tooltip and the
// window title give the time to the minute, so they change once a minute:
// a tray host spends more on a new tooltip than the program on a second of
// recording. The panel's clock shows the seconds.
void TrayItem::refreshToolTip() {
  if (const QString text = toolTip(); text != m_trayIcon->toolTip()) m_trayIcon->setToolTip(text);
  m_panel.setWindowTitle(windowTitle());
}

void TrayItem::showIcon(const AppState& state) {
  // The picture follows the state's icon and the palette's text colour.
  const QString shown = symbolicIconName(state) + QGuiApplication::palette().color(QPalette::WindowText).name();
  if (shown == m_iconShown) return;
  m_iconShown = shown;
  m_trayIcon->setIcon(iconForState(state));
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
  showPanel();
}

void TrayItem::showPanel() {
  if (m_panel.isVisible()) {
    if (m_panel.isMinimized()) m_panel.showNormal();
    m_panel.raise();
    m_panel.activateWindow();
  } else if (panelIsPopup()) {
    m_panel.showAt(m_trayIcon->geometry(), QCursor::pos());
  } else {
    m_panel.showAsWindow();
  }
}

void TrayItem::dismissPanel() {
  if (hasSystemTray()) m_panel.closePanel();
}

void TrayItem::hotkeyTriggered() { Q_EMIT toggleRecordingRequested(); }

bool TrayItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_panel && event->type() == QEvent::Hide && !m_closingPanel && m_panel.isPopup()) {
    m_popupClosedByOutsideClick.start();
  }
  // Without a tray, closing the window is quitting: the coordinator asks
  // first while recording, and the window stays open until it has quit.
  if (watched == &m_panel && event->type() == QEvent::Close && !hasSystemTray() && !m_closingPanel) {
    event->ignore();
    Q_EMIT quitRequested();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velto
