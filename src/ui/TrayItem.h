#pragma once

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "config/Clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QSystemTrayIcon;

namespace velto {

class StatusPanel;

// The tray icon and its bond with the panel: the icon and elapsed-time title
// for each state, the click that opens and closes the panel, and the
// "Toggle Recording" shortcut (Ctrl+Shift+R while the panel has focus).
// Where the desktop has no system tray the panel is an ordinary window instead.
class TrayItem : public QObject {
 public:
  // The panel must outlive the tray item (the coordinator owns both).
  explicit TrayItem(StatusPanel& panel, QObject* parent = nullptr);

  // Shows the tray icon (with the template microphone until the first
  // updateUI()), or, without a system tray, the panel as a window.
  void show();

  // Pushes a state to the icon, the title and the panel. Called after every
  // change of state.
  void updateUI(const AppState& state, const std::optional<AppConfig>& config, const QString& speakers,
                const QString& title, TimePoint now = std::chrono::system_clock::now());
  // The elapsed-time title while recording, refreshed on every duration tick.
  void showElapsed(TimePoint startedAt, TimePoint now = std::chrono::system_clock::now());

  // One space and the elapsed time while recording, else empty. Desktop trays
  // cannot show text beside an icon, so it appears in the tooltip.
  QString title() const { return m_title; }

  void trayIconClicked();
  void hotkeyTriggered();
  // Ctrl+Shift+R: the coordinator starts or stops a recording as its state allows.
  std::function<void()> onToggleRecording;

  QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
  QAction* toggleRecordingAction() const { return m_toggleRecording; }
  bool hasSystemTray() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setTitle(const QString& title);

  StatusPanel& m_panel;
  QSystemTrayIcon* m_trayIcon;
  QAction* m_toggleRecording;
  QString m_title;
  bool m_closingPanel = false;
  QElapsedTimer m_popupClosedByOutsideClick;
};

}  // namespace velto
