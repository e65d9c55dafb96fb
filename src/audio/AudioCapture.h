#pragma once

#include "audio/AudioErrors.h"
#include "audio/AudioPlatform.h"
#include "audio/MixPipeline.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velto {

// The mixing recorder: one per recording. It opens the file, starts the
// microphone and the system-audio source, feeds both into the mix pipeline
// and closes the file at stop.
//
// start() and stop() are called on the main thread and complete through
// their callback, later, on the main thread. The running flag, the level,
// the system buffer and the file live on the serial file queue
// ("com.velto.meet.filewrite"). Releasing the recorder stops its sources and
// completes the file, also when stop() never ran (quitting mid-recording).
class AudioCapture : public QObject {
  Q_OBJECT

 public:
  using StartCompletion = std::function<void(std::expected<QString, RecorderError>)>;
  using StopCompletion = std::function<void(std::expected<void, RecorderError>)>;
  using WarningHandler = std::function<void(const QString&)>;

  static constexpr std::uint32_t tapBufferFrames = 4096;

  // `recordingsDir` as configured: a leading "~" means the home directory;
  // none means the user's own data folder (recordingsDirectory()).
  AudioCapture(std::shared_ptr<AudioPlatform> platform, const std::optional<QString>& recordingsDir,
               QObject* parent = nullptr);
  ~AudioCapture() override;

  // Completes with the recording file's path.
  void start(StartCompletion completion);
  void stop(StopCompletion completion);

  // The last microphone level in dB (-160 before the first buffer); any thread.
  float currentLevel() const;
  // Samples that reached the file so far; any thread.
  std::uint64_t samplesWritten() const;
  bool isRunning() const;

  const QString& recordingsDir() const { return m_recordingsDir; }
  const std::optional<QString>& outputURL() const { return m_outputURL; }

  // Set before start; called with the warning texts on the thread the event
  // arrives on (never the file queue), so it must be safe from any thread.
  WarningHandler onCaptureWarning;
  // Set before start; called on the main thread, once, with the system's
  // reason ("No space left on device") when a write of the file failed. What
  // was written before stays in the file; nothing more is written.
  std::function<void(const QString& reason)> onWriteFailed;

  static const QString systemAudioLostWarning;
  static const QString microphoneChangedWarning;
  static const QString microphoneDisconnectedWarning;

 private:
  void handleAccessAnswer(bool granted, StartCompletion completion);
  void continueStart(StartCompletion completion);
  void startSystemAudio(StartCompletion completion);
  void finishStart(const std::optional<SystemAudioError>& failure, StartCompletion completion);
  void installMicTap();
  void finishStop(StopCompletion completion);
  void handleEngineConfigChange();
  void handleStreamLost(const SystemAudioError& error);
  void handleWriteFailure(const QString& reason);
  void setRunning(bool running);
  void sendWarning(const QString& text) const;

  std::shared_ptr<AudioPlatform> m_platform;
  std::unique_ptr<MicrophoneSource> engine;
  std::unique_ptr<SystemAudioSource> systemCapture;
  std::unique_ptr<SystemAudioSource> m_startingSystemCapture;  // held while its start is pending
  std::optional<QString> m_outputURL;
  QString m_recordingsDir;
  std::shared_ptr<MixPipeline> m_pipeline;  // owns the file queue
  bool _isRunning = false;                  // only on the file queue
};

}  // namespace velto
