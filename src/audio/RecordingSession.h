#pragma once

#include "audio/AudioCapture.h"
#include "config/AppConfig.h"

#include <QDateTime>
#include <QObject>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velto {

// One recording as the coordinator sees it: makes a fresh AudioCapture from
// the configuration, starts it, remembers where the file is and when the
// capture began, passes the recorder's warnings on, and at stop releases the
// recorder and reports the file's size. Main thread only, apart from the
// warning forwarding.
class RecordingSession : public QObject {
 public:
  using StartCompletion = AudioCapture::StartCompletion;
  using StopCompletion = std::function<void(qint64 fileSize)>;

  RecordingSession(AppConfig config, std::shared_ptr<AudioPlatform> platform, QObject* parent = nullptr);
  ~RecordingSession() override;

  // Completes with the file's path, or the recorder's error unchanged.
  void start(StartCompletion completion);
  // Never fails; completes with the file's size in bytes (0 when unknown).
  // Callable in any state, also twice.
  void stop(StopCompletion completion);

  // Set before start: the microphone to record; empty follows the system's default.
  QString microphoneChoice;
  // Set before start; receives the recorder's warning texts on the thread
  // they arise on. A warning after the session is gone is dropped.
  AudioCapture::WarningHandler onCaptureWarning;
  // Set before start; called on the main thread when a write of the file
  // failed (the recorder's onWriteFailed). The owner then stops the session.
  std::function<void(const QString& reason)> onWriteFailed;

  // After stop: the file holds no meeting: no audio at all, or less than a
  // second (a start and stop a moment apart, a key held down).
  bool recordedNothing() const { return m_recordedNothing; }

  // Empty before start and after stop; its levels feed the meters.
  AudioCapture* audioCapture() const { return m_audioCapture.get(); }
  const std::optional<QString>& filePath() const { return m_filePath; }
  const std::optional<QDateTime>& startedAt() const { return m_startedAt; }
  const AppConfig& config() const { return m_config; }

 private:
  void finishStop(StopCompletion completion);

  AppConfig m_config;
  std::shared_ptr<AudioPlatform> m_platform;
  std::unique_ptr<AudioCapture> m_audioCapture;
  std::optional<QString> m_filePath;
  std::optional<QDateTime> m_startedAt;
  bool m_recordedNothing = false;
  // What the recorder's warnings are forwarded to; the recorder holds it weakly.
  std::shared_ptr<AudioCapture::WarningHandler> m_warningTarget;
};

}  // namespace velto
