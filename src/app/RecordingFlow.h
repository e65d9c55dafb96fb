#pragma once

#include "app/RecordingStore.h"
#include "audio/AudioPlatform.h"
#include "config/AppConfig.h"
#include "config/AudioLevels.h"
#include "config/Clock.h"
#include "config/RecordingDetails.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace velto {

class RecordingSession;

// One recording from the button to its complete file: the start (first
// asking the audio back end for any leave it needs), the clock and the
// levels while it runs, and its end: stopped for the upload (an empty one is
// deleted), cancelled (deleted), kept for later, or cut short by a write
// failure. The recording's details are fixed when it starts; its record goes
// beside the file at once, so a crash or a quit never leaves a meeting
// nobody knows about. Main thread only.
class RecordingFlow : public QObject {
  Q_OBJECT

 public:
  // `config` is the coordinator's own; a recording starts only with one.
  RecordingFlow(std::shared_ptr<AudioPlatform> platform, const std::optional<AppConfig>& config,
                QObject* parent = nullptr);
  ~RecordingFlow() override;

  // Starts recording with `details`; started() or couldNotStart() follows.
  void start(const RecordingDetails& details);
  // Ends the recording for its upload: finished() once its file is
  // complete, or nothingRecorded() when it holds no meeting (no audio, or less
  // than a second: it is deleted).
  void stop();
  // Ends the recording and deletes it.
  void cancel();
  // Ends the recording and keeps it waiting for a later upload (deleted when
  // it holds no audio); `done` once its file is complete.
  void keepForLater(std::function<void()> done);

  // Whether the panel shows the meters: its clock ticks ten times a second
  // and the sources deliver every 0.1 s then; else the clock ticks once a
  // second (the tray's clock shows seconds) and the sources deliver every
  // 0.25 s, so the program wakes less often.
  void setMetersShown(bool shown);

  // Leaves what follows out of the file until resume(); the sources keep
  // running. Each emits pauseChanged().
  void pause();
  void resume();
  // Since when the recording is paused; none while it records.
  std::optional<TimePoint> pausedAt() const { return m_pausedAt; }
  // How long the pauses before the current one (if any) lasted.
  std::chrono::milliseconds pausedBefore() const { return m_pausedBefore; }

  bool isRecording() const { return m_session != nullptr && m_startedAt.has_value(); }
  bool isStarting() const { return m_session != nullptr && !m_startedAt.has_value(); }
  // Stopped, its file still being completed.
  bool isStopping() const { return !m_closingFiles.isEmpty(); }
  // The recording under way, or the last one.
  const RecordingDetails& details() const { return m_details; }
  // Files not to offer as waiting: being recorded, or being completed.
  QStringList busyFiles() const;
  // Empty while not recording.
  RecordingSession* session() const { return m_session.get(); }

  Q_SIGNAL void started(TimePoint startedAt, const QString& filePath);
  // Nothing was left behind; `reason` says why ("No microphone found").
  Q_SIGNAL void couldNotStart(const QString& reason);
  // Once a tick while recording: the two sides' levels (the clock is the state's).
  Q_SIGNAL void ticked(const AudioLevels& levels);
  // Stopped with audio: the recording and its details, ready to upload.
  Q_SIGNAL void finished(const SavedRecording& recording);
  Q_SIGNAL void nothingRecorded();
  // A write failed mid-recording: it ended with what was saved, and waits
  // with `recording.message` saying why.
  Q_SIGNAL void writeFailed(const SavedRecording& recording);
  Q_SIGNAL void pauseChanged();
  // isStarting() or isStopping() may have changed.
  Q_SIGNAL void underWayChanged();
  // What the recorder warns of ("Recording Warning").
  Q_SIGNAL void warning(const QString& text);

 private:
  void begin();
  void tick();
  void failedToWrite(const QString& reason);
  RecordingStore store() const { return recordingStoreFor(m_config); }
  SavedRecording current(SavedRecording::Status status) const;
  // Ends the recording; once its file is complete `then` learns whether it
  // holds no meeting (no audio, or less than a second).
  void end(std::function<void(const SavedRecording& recording, bool recordedNothing)> then);

  std::shared_ptr<AudioPlatform> m_platform;
  const std::optional<AppConfig>& m_config;
  std::unique_ptr<RecordingSession> m_session;
  RecordingDetails m_details;
  QString m_filePath;
  std::optional<TimePoint> m_startedAt;
  std::optional<TimePoint> m_pausedAt;
  std::chrono::milliseconds m_pausedBefore{0};
  QTimer m_clock;
  QStringList m_closingFiles;  // stopped, their recorder still finishing
};

}  // namespace velto
