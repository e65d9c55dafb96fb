#pragma once

#include "config/AppState.h"

#include <QObject>

#include <optional>

class QAction;
class QMenu;

namespace velto {

// The tray icon's right-click menu (the host's own menu on a
// StatusNotifierItem host, a Qt menu under XEmbed): the program's main
// actions, following the state. Each item reports through a signal; the
// coordinator wires them to the operations the panel's buttons call.
class TrayMenu : public QObject {
  Q_OBJECT

 public:
  explicit TrayMenu(QObject* parent = nullptr);
  ~TrayMenu() override;

  QMenu* menu() const { return m_menu; }

  // What the menu shows: "Start Recording" (usable when ready, and after a
  // failed upload) or, while recording, "Stop & Upload" and "Pause" (or
  // "Resume"); "Retry Upload" after
  // a failed upload the service may still take; "Upload Waiting Recordings"
  // when some wait; "Open Meetings Page" once the program is linked.
  void update(const AppState& state, int waitingRecordings, bool linked, std::optional<bool> startAtLogin);

  Q_SIGNAL void startRequested();
  Q_SIGNAL void stopRequested();
  Q_SIGNAL void pauseRequested();
  Q_SIGNAL void resumeRequested();
  Q_SIGNAL void showRequested();
  Q_SIGNAL void retryUploadRequested();
  Q_SIGNAL void uploadWaitingRequested();
  Q_SIGNAL void openRecordingsFolderRequested();
  Q_SIGNAL void openMeetingsPageRequested();
  Q_SIGNAL void startAtLoginToggled(bool on);
  Q_SIGNAL void settingsRequested();
  Q_SIGNAL void quitRequested();

  QAction* startStopAction;
  QAction* pauseAction;
  QAction* showAction;
  QAction* retryUploadAction;
  QAction* uploadWaitingAction;
  QAction* openRecordingsFolderAction;
  QAction* openMeetingsPageAction;
  QAction* startAtLoginAction;
  QAction* settingsAction;
  QAction* quitAction;

 private:
  QMenu* m_menu;
  bool m_recording = false;
  bool m_paused = false;
};

}  // namespace velto
