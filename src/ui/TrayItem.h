#pragma once

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "config/Clock.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <optional>

class QAction;
class QSystemTrayIcon;

namespace velto {

class StatusPanel;
class TrayMenu;

// The tray icon and its bond with the panel: the icon and tooltip for each
// state, the right-click menu, the click that opens and closes the panel, and
// the "Toggle Recording" shortcut (Ctrl+Shift+R while the panel has focus).
//
// Where the panel can be placed at the icon (an X11 tray) it is a popup there.
// Elsewhere it is a small window titled "Velto": on Wayland, where a program
// can neither place a window nor learn where the pointer is, and where the
// desktop has no tray at all. Without a tray the window is the program: it
// never hides by itself, and closing it quits (asking first while recording).
class TrayItem : public QObject {
  Q_OBJECT

 public:
  // The panel must outlive the tray item (the coordinator owns both).
  explicit TrayItem(StatusPanel& panel, QObject* parent = nullptr);
  ~TrayItem() override;

  // Shows the tray icon (with the template microphone until the first
  // updateUI()), or, without a system tray, the panel as a window.
  void show();

  // Pushes a state to the icon, the tooltip and the panel. Called after every
  // change of state; `recordingTitle` is the recording's, shown while recording.
  void updateUI(const AppState& state, const std::optional<AppConfig>& config, const QString& recordingTitle,
                TimePoint now = std::chrono::system_clock::now());
  // The time recorded (less the pauses): to the minute in the title, the
  // tooltip and the window title, to the second in the panel; refreshed on
  // every duration tick.
  void showElapsed(TimePoint now = std::chrono::system_clock::now());
  // How far the upload is, in the tooltip.
  void showUploadProgress(qint64 sent, qint64 total);

  // One space and the time recorded to the minute ("12 min") while recording, else empty.
  QString title() const { return m_title; }
  // "Velto — " and the state in words, with the meeting's title while recording.
  QString toolTip() const;
  // The window's title: "Velto — " and the state in words, never the
  // meeting's title (a shared screen shows window titles).
  QString windowTitle() const;

  void trayIconClicked();
  void hotkeyTriggered();
  // Shows the panel and brings it to the front; never closes it (a second
  // launch, the control bus, a notification).
  void showPanel();
  // After Start Recording or a finished upload the popup steps aside; a
  // window stays (without a tray it is all there is of the program).
  void dismissPanel();

  // Ctrl+Shift+R: the coordinator starts or stops a recording as its state allows.
  Q_SIGNAL void toggleRecordingRequested();
  // The window was closed while there is no tray: the program quits.
  Q_SIGNAL void quitRequested();

  QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
  TrayMenu* menu() const { return m_menu; }
  QAction* toggleRecordingAction() const { return m_toggleRecording; }
  bool hasSystemTray() const;
  // Whether the panel opens as a popup at the icon (else as a window).
  bool panelIsPopup() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setTitle(const QString& title);
  // The tooltip and the window title.
  void refreshToolTip();
  void showIcon(const AppState& state);
  QString stateInWords(bool withMeetingTitle) const;

  StatusPanel& m_panel;
  QSystemTrayIcon* m_trayIcon;
  TrayMenu* m_menu;
  QAction* m_toggleRecording;
  QString m_title;
  AppState m_state;
  QString m_recordingTitle;
  QString m_iconShown;  // what the icon last sent shows
  int m_uploadPercent = -1;
  bool m_closingPanel = false;
  QElapsedTimer m_popupClosedByOutsideClick;
};

}  // namespace velto
