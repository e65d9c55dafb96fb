#pragma once

#include "config/AppState.h"

#include <QObject>
#include <QString>

namespace velto {

class TrayController;

// The running program on the control bus (the session bus on Linux) as
// "com.velto.Meet": one instance per session, and a handle for scripts and
// desktop-wide shortcuts (`velto --toggle`, `velto --status`, `velto --upload-waiting`).
class ControlService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.velto.Meet")

 public:
  static const QString serviceName;
  static const QString objectPath;
  static const QString nothingToDo;  // how ToggleRecording's answer begins when it did nothing

  explicit ControlService(TrayController& controller);
  // Claims the name; false when another instance already has it.
  bool publish();

 public Q_SLOTS:
  // Starts or stops a recording as the panel's button does; says what it did:
  // "started recording", "stopped recording, uploading", or "nothing to do: "
  // and the state.
  QString ToggleRecording();
  // The state's name, and its message where it has one ("failed: …").
  QString Status();
  void ShowPanel();
  // Retries a failed upload, as the panel's "Retry Upload" does; does nothing
  // in any other state.
  void RetryUpload();
  // How many recordings are not on the service yet.
  int WaitingRecordings();
  // Uploads every waiting recording, as the panel's "Upload" does; returns how
  // many it started, or, while recording or uploading, how many go up once
  // that is over.
  int UploadWaiting();

 private:
  TrayController& m_controller;
};

// The state's name, with its message where it has one: "ready", "failed: …".
QString statusText(const AppState& state);

}  // namespace velto
