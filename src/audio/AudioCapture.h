#pragma once

#include "audio/AudioErrors.h"
#include "audio/AudioPlatform.h"
#include "audio/MixPipeline.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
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
// their callback, later, on the main thread. The file is written on the
// serial file queue ("com.velto.meet.filewrite"). Releasing the recorder stops its sources and
// completes the file, also when stop() never ran (quitting mid-recording).
class AudioCapture : public QObject {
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

  // Leaves what follows out of the file until resume(); the sources keep
  // running (corking them would reset their timing, and can take a headset
  // out of its call profile). Main thread.
  void pause();
  void resume();
  bool isPaused() const;

  // The last levels in dB (-160 before the first buffer); any thread, never waits.
  float microphoneLevel() const;
  float callAudioLevel() const;
  // What the devices being recorded are called (empty when unknown); main thread.
  QString microphoneDescription() const;
  QString outputDescription() const;
  // Samples the sources delivered into the file so far; any thread. None
  // means the file holds no audio at all, only time.
  std::uint64_t samplesHeard() const;
  // Samples in the file so far; waits for the file queue.
  std::uint64_t samplesWritten() const;
  bool isRunning() const;

  const QString& recordingsDir() const { return m_recordingsDir; }
  const std::optional<QString>& outputURL() const { return m_outputPath; }

  // Set before start: the input to record as the microphone (a name from
  // AudioPlatform::microphones()); empty follows the system's default.
  QString microphoneChoice;
  // Set before start: the speaker echo removed, background noise reduced.
  MicrophoneCleaner::Settings cleaning;
  // Set before start; called with the warning texts on the thread the event
  // arrives on (never the file queue), so it must be safe from any thread.
  WarningHandler onCaptureWarning;
  // Set before start; called on the main thread, once, with the system's
  // reason ("No space left on device") when a write of the file failed. What
  // was written before stays in the file; nothing more is written.
  std::function<void(const QString& reason)> onWriteFailed;

  static const QString systemAudioLostWarning;
  static const QString systemAudioBackNotice;  // after systemAudioLostWarning, once the call audio is back
  static const QString microphoneChangedWarning;
  static const QString microphoneDisconnectedWarning;
  static const QString audioSystemRestartedWarning;
  static const QString audioSystemStoppedReason;  // onWriteFailed's reason when the server never came back
  // MIC, OUTPUT: the devices' descriptions.
  static QString microphoneSilentWarning(const QString& microphone);
  static QString noCallAudioWarning(const QString& output);

 private:
  void handleAccessAnswer(bool granted, StartCompletion completion);
  void continueStart(StartCompletion completion);
  void startSystemAudio(std::function<void(std::optional<SystemAudioError>)> then);
  void finishStart(const std::optional<SystemAudioError>& failure, StartCompletion completion);
  void installMicTap();
  void waitForTheLastWords(StopCompletion completion);
  void stopSources(StopCompletion completion);
  void finishStop(StopCompletion completion);
  void handleEngineConfigChange();
  void takeUpMicrophone();
  void handleStreamLost(const SystemAudioError& error);
  void audioSystemGone();
  void retryLostSources();
  void takeUpWhatReturned();
  void handleWriteFailure(const QString& reason);
  void handleSilence(SilenceWatch::Alert alert);
  void setRunning(bool running);
  void sendWarning(const QString& text) const;

  std::shared_ptr<AudioPlatform> m_platform;
  std::unique_ptr<MicrophoneSource> m_microphone;
  std::unique_ptr<SystemAudioSource> m_systemAudio;
  std::unique_ptr<SystemAudioSource> m_startingSystemCapture;  // held while its start is pending
  std::optional<QString> m_outputPath;
  QString m_recordingsDir;
  std::shared_ptr<MixPipeline> m_pipeline;  // owns the file queue
  std::atomic<bool> m_running = false;
  // Sources gone while recording, tried again every audioReconnectInterval.
  QTimer m_retry;
  bool m_microphoneLost = false;
  bool m_systemLossTold = false;  // systemAudioLostWarning went out; the return is told too
  bool m_systemLost = false;
  std::optional<std::chrono::steady_clock::time_point> m_audioSystemGoneSince;
  std::optional<MixPipeline::Clock::time_point> m_stoppedAt;
};

}  // namespace velto
