#pragma once

#include "config/AppState.h"
#include "platform/ControlBus.h"

#include <QObject>
#include <QString>

namespace velto {

class TrayController;

// The running program on the control bus (the session bus on Linux) as
// "com.velto.Meet": one instance per session, and a handle for scripts and
// desktop-wide shortcuts (`velto --toggle`, `velto --pause`, `velto --status`,
// `velto --upload-waiting`). Each method is offered on the bus under its
// capitalised name (ToggleRecording, PauseRecording, ResumeRecording, Status,
// ShowPanel, RetryUpload, WaitingRecordings, UploadWaiting, Calls).
class ControlService : public QObject {
  Q_OBJECT

 public:
  static const QString serviceName;
  static const QString objectPath;
  static const QString nothingToDo;  // how ToggleRecording's answer begins when it did nothing
  static const QString couldNotStart;  // how it begins when the recording did not start
  static const QString busy;           // its answer while a start or a stop is under way
  static const QString stoppedNothingRecorded;
  static const QString pausedStatus;  // Status while the recording is paused: "recording: paused"  // a stop of less than a second: deleted, not uploaded

  explicit ControlService(TrayController& controller);
  // Claims the name; false when another instance already has it.
  bool publish();

  // Starts or stops a recording as the panel's button does; answers what it
  // did, a start once the recorder knows: "started recording", "could not
  // start recording: " and why, "stopped recording, uploading", or "nothing
  // to do: " and the state.
  void toggleRecording(const controlBus::Answer& answer);
  // Pauses or resumes the recording as the panel's button does; answers
  // "paused" or "resumed", "busy", or "nothing to do: " and why.
  void pauseRecording(const controlBus::Answer& answer);
  void resumeRecording(const controlBus::Answer& answer);
  // The state's name, and its message where it has one ("failed: …",
  // "recording: paused").
  QString status() const;
  void showPanel();
  // Retries a failed upload, as the panel's "Retry Upload" does; does nothing
  // in any other state.
  void retryUpload();
  // How many recordings are not on the service yet.
  int waitingRecordings() const;
  // Uploads every waiting recording, as the panel's "Upload" does; returns how
  // many it started, or, while recording or uploading, how many go up once
  // that is over.
  int uploadWaiting();
  // The applications on a call now, the first to start first.
  QStringList calls() const;

 private:
  TrayController& m_controller;
};

// The state's name, with its message where it has one: "ready", "failed: …",
// "recording: paused".
QString statusText(const AppState& state);

}  // namespace velto
