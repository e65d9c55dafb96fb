#pragma once

#include "config/AppState.h"

#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace velto {

// The tray icon's right-click menu (the host's own menu on a
// StatusNotifierItem host, a Qt menu under XEmbed): the program's main
// actions, following the state. Each item reports through a callback; the
// coordinator wires them to the operations the panel's buttons call.
class TrayMenu : public QObject {
 public:
  explicit TrayMenu(QObject* parent = nullptr);
  ~TrayMenu() override;

  QMenu* menu() const { return m_menu; }

  // What the menu shows: "Start Recording" (usable when ready) or, while
  // recording, "Stop & Upload"; "Upload Waiting Recordings" when some wait;
  // "Open Meetings Page" once the program is linked to a service.
  void update(const AppState& state, int waitingRecordings, bool linked, std::optional<bool> startAtLogin);

  std::function<void()> onStartRecording;
  std::function<void()> onStopRecording;
  std::function<void()> onShow;
  std::function<void()> onUploadWaiting;
  std::function<void()> onOpenRecordingsFolder;
  std::function<void()> onOpenMeetingsPage;
  std::function<void(bool)> onStartAtLoginToggled;
  std::function<void()> onSettings;
  std::function<void()> onQuit;

  QAction* startStopAction;
  QAction* showAction;
  QAction* uploadWaitingAction;
  QAction* openRecordingsFolderAction;
  QAction* openMeetingsPageAction;
  QAction* startAtLoginAction;
  QAction* settingsAction;
  QAction* quitAction;

 private:
  QMenu* m_menu;
  bool m_recording = false;
};

}  // namespace velto
