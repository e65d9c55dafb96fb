#include "audio/AudioCapture.h"

#include "audio/MainThread.h"
#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

#include "config/PrivateFiles.h"
#include "config/Timing.h"
#include "config/RecordingsDirectory.h"

#include <utility>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>



using namespace Qt::StringLiterals;

namespace velto {

const QString AudioCapture::systemAudioLostWarning = u"System audio lost — recording microphone only."_s;
const QString AudioCapture::systemAudioBackNotice = u"System audio is back."_s;
const QString AudioCapture::microphoneChangedWarning = u"Microphone changed — recording continues."_s;
const QString AudioCapture::microphoneDisconnectedWarning =
    u"Microphone disconnected — audio capture may be interrupted."_s;
const QString AudioCapture::audioSystemRestartedWarning = u"Audio system restarted — recording continues."_s;
const QString AudioCapture::audioSystemStoppedReason = u"the audio system stopped."_s;

QString AudioCapture::microphoneSilentWarning(const QString& microphone) {
  return u"Microphone silent — Velto hears nothing from %1. Is it muted?"_s.arg(microphone.isEmpty() ? u"the microphone"_s
                                                                                                     : microphone);
}

QString AudioCapture::noCallAudioWarning(const QString& output) {
  return u"No call audio — nothing is playing on %1."_s.arg(output.isEmpty() ? u"the speakers"_s : output);
}

namespace {

std::unexpected<RecorderError> failed(CaptureError::Case error) { return std::unexpected(RecorderError{CaptureError{error}}); }
std::unexpected<RecorderError> failed(const PlatformError& error) { return std::unexpected(RecorderError{error}); }

}  // namespace

AudioCapture::AudioCapture(std::shared_ptr<AudioPlatform> platform, const std::optional<QString>& recordingsDir,
                           QObject* parent)
    : QObject(parent),
      m_platform(std::move(platform)),
      m_recordingsDir(recordingsDirectory(recordingsDir)),
      m_pipeline(std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"),
                                               [platform = m_platform] { return platform->now(); })) {
  m_retry.callOnTimeout(this, [this] { retryLostSources(); });
  // The first failed write of the file ends the recording; the owner is told
  // on the main thread, once.
  m_pipeline->setWriteFailureHandler([self = QPointer(this)](const QString& reason) {
    onMainThreadLater([self, reason] {
      if (self) self->handleWriteFailure(reason);
    });
  });
  // Told on the main thread, where the sources say what their devices are called.
  m_pipeline->setSilenceHandler([self = QPointer(this)](SilenceWatch::Alert alert) {
    onMainThreadLater([self, alert] {
      if (self) self->handleSilence(alert);
    });
  });
}

void AudioCapture::handleSilence(SilenceWatch::Alert alert) {
  if (!isRunning()) return;
  if (alert == SilenceWatch::Alert::microphoneSilent) {
    qCWarning(lcAudioCapture, "Microphone silent for %d s", int(SilenceWatch::microphoneSilentSeconds));
    sendWarning(microphoneSilentWarning(microphoneDescription()));
  } else if (alert == SilenceWatch::Alert::noCallAudio) {
    qCWarning(lcAudioCapture, "No call audio while the microphone heard speech");
    sendWarning(noCallAudioWarning(outputDescription()));
  }
}

AudioCapture::~AudioCapture() {
  // Sources first, so no buffer arrives any more; then the file is completed
  // after every block already queued.
  m_microphone.reset();
  m_systemAudio.reset();
  m_startingSystemCapture.reset();
  m_pipeline->closeFile();
}

void AudioCapture::setRunning(bool running) { m_running = running; }

bool AudioCapture::isRunning() const { return m_running; }

void AudioCapture::pause() {
  if (!isRunning() || isPaused()) return;
  m_pipeline->pause();
  qCInfo(lcAudioCapture, "Paused: the file holds nothing from here until resumed");
}

void AudioCapture::resume() {
  if (!isRunning() || !isPaused()) return;
  m_pipeline->resume();
  qCInfo(lcAudioCapture, "Resumed");
}

bool AudioCapture::isPaused() const { return m_pipeline->isPaused(); }

float AudioCapture::microphoneLevel() const { return m_pipeline->microphoneLevel(); }

float AudioCapture::callAudioLevel() const { return m_pipeline->callAudioLevel(); }

std::uint64_t AudioCapture::samplesHeard() const { return m_pipeline->samplesHeard(); }

QString AudioCapture::microphoneDescription() const { return m_microphone ? m_microphone->deviceDescription() : QString(); }

QString AudioCapture::outputDescription() const { return m_systemAudio ? m_systemAudio->deviceDescription() : QString(); }

std::uint64_t AudioCapture::samplesWritten() const { return m_pipeline->samplesWritten(); }

void AudioCapture::handleWriteFailure(const QString& reason) {
  qCCritical(lcAudioCapture, "Recording file write failed: %s", VELTO_TEXT(reason));
  if (onWriteFailed) onWriteFailed(reason);
}

void AudioCapture::sendWarning(const QString& text) const {
  if (onCaptureWarning) onCaptureWarning(text);
}

void AudioCapture::start(StartCompletion completion) {
  if (isRunning()) {
    onMainThreadLater([completion] { completion(failed(CaptureError::alreadyRunning)); });
    return;
  }
  m_microphone = m_platform->makeMicrophone();
  if (!m_microphone) {  // a back end without any capture device
    onMainThreadLater([completion] { completion(failed(CaptureError::noMicrophone)); });
    return;
  }
  m_microphone->chooseDevice(microphoneChoice);
  const MicAuthorization status = m_microphone->authorizationStatus();
  qCDebug(lcAudioCapture, "Mic auth status: %ld, recordingsDir=%s", long(status), VELTO_PRIVATE(m_recordingsDir));
  if (status == MicAuthorization::authorized) {
    onMainThreadLater([self = QPointer(this), completion] {
      if (self) self->continueStart(completion);
    });
    return;
  }
  m_microphone->requestAccess([self = QPointer(this), completion](bool granted) {
    // Continue outside the source's own call: a refusal releases the source.
    onMainThreadLater([self, completion, granted] {
      if (self) self->handleAccessAnswer(granted, completion);
    });
  });
}

void AudioCapture::handleAccessAnswer(bool granted, StartCompletion completion) {
  qCDebug(lcAudioCapture, "Mic permission result: %s", log::flag(granted));
  if (!granted) {
    m_microphone.reset();
    completion(failed(CaptureError::permissionDenied));
    return;
  }
  continueStart(std::move(completion));
}

void AudioCapture::continueStart(StartCompletion completion) {
  auto fail = [this, &completion](const PlatformError& error) {
    m_microphone.reset();
    onMainThreadLater([completion, error] { completion(failed(error)); });
  };

  if (auto made = ensurePrivateDirectory(m_recordingsDir, u"the recordings directory"_s); !made)
    return fail(PlatformError{made.error().description()});
  m_outputPath = QDir(m_recordingsDir).filePath(newRecordingFileName());
  // A meeting is private: the writer opens the file made here, keeping its mode.
  if (auto created = createPrivateFile(*m_outputPath); !created) return fail(PlatformError{created.error().description()});

  auto writer = m_platform->createWriter(*m_outputPath);
  if (!writer) {
    QFile::remove(*m_outputPath);
    return fail(writer.error());
  }
  m_pipeline->openFile(std::move(*writer), m_platform->makeMicrophoneCleaner(cleaning));

  installMicTap();
  if (auto started = m_microphone->start(); !started) {
    // Nothing was recorded: the file goes, so no empty recording waits.
    m_microphone->removeTap();
    m_pipeline->closeFile();
    QFile::remove(*m_outputPath);
    return fail(started.error());
  }
  setRunning(true);
  qCInfo(lcAudioCapture, "Microphone capture started");

  // The source calls this on the main thread, and destroys it with itself.
  m_microphone->setConfigurationChangeHandler([this] { handleEngineConfigChange(); });
  startSystemAudio([this, completion = std::move(completion)](std::optional<SystemAudioError> failure) {
    finishStart(failure, completion);
  });
}

void AudioCapture::installMicTap() {
  const AudioFormat inputFormat = m_microphone->inputFormat();
  qCDebug(lcAudioCapture, "Mic input format: %s", VELTO_TEXT(inputFormat.description()));
  auto converter = m_platform->makeConverter(inputFormat);
  const bool haveConverter = converter != nullptr;
  m_pipeline->setConverter(std::move(converter));
  qCDebug(lcAudioCapture, "Converter: %s -> %s, converter=%s", VELTO_TEXT(inputFormat.description()),
          VELTO_TEXT(processingFormat().description()), haveConverter ? "ok" : "nil (formats match)");
  m_microphone->installTap(tapBufferFrames, [pipeline = std::weak_ptr(m_pipeline), inputFormat](const MicBuffer& buffer) {
    if (auto strong = pipeline.lock()) strong->processMicBuffer(buffer, inputFormat);
  });
}

void AudioCapture::startSystemAudio(std::function<void(std::optional<SystemAudioError>)> then) {
  m_startingSystemCapture = m_platform->makeSystemAudioSource(
      processingFormat(), [pipeline = std::weak_ptr(m_pipeline)](const PcmBuffer& buffer) {
        if (auto strong = pipeline.lock()) strong->handleSystemBuffer(buffer);
      });
  if (!m_startingSystemCapture) {
    onMainThreadLater([self = QPointer(this), then] {
      if (self) then(SystemAudioError{PlatformError{u"No system audio source"_s}});
    });
    return;
  }
  // Told on a back-end thread; handled on the main thread, where the sources live.
  m_startingSystemCapture->setStreamErrorHandler([self = QPointer(this)](const SystemAudioError& error) {
    onMainThreadLater([self, error] {
      if (self) self->handleStreamLost(error);
    });
  });
  m_startingSystemCapture->setOutputChangeHandler([pipeline = std::weak_ptr(m_pipeline)] {
    if (auto strong = pipeline.lock()) strong->restartCleaner();  // the echo path is another now
  });
  m_startingSystemCapture->start([self = QPointer(this), then](std::expected<void, SystemAudioError> started) {
    // Continue outside the source's own call: a failure releases the source.
    onMainThreadLater([self, then, started] {
      if (self) then(started ? std::nullopt : std::optional(started.error()));
    });
  });
}

void AudioCapture::finishStart(const std::optional<SystemAudioError>& failure, StartCompletion completion) {
  if (!failure && !isRunning()) {
    m_startingSystemCapture.reset();  // stopped while the stream was starting: nothing to feed any more
  } else if (!failure) {
    m_systemAudio = std::move(m_startingSystemCapture);
    qCInfo(lcAudioCapture, "System audio capture started");
  } else {
    m_startingSystemCapture.reset();
    qCWarning(lcAudioCapture, "System audio capture failed (continuing with mic only): %s",
               VELTO_TEXT(failure->description()));
  }
  qCInfo(lcAudioCapture, "Audio capture started -> %s", VELTO_TEXT(QFileInfo(*m_outputPath).fileName()));
  completion(*m_outputPath);
}

void AudioCapture::stop(StopCompletion completion) {
  if (!isRunning()) {
    onMainThreadLater([completion] { completion({}); });
    return;
  }
  setRunning(false);
  m_stoppedAt = m_platform->now();
  m_retry.stop();
  m_startingSystemCapture.reset();
  if (isPaused()) return stopSources(std::move(completion));  // nothing more goes into the file
  waitForTheLastWords(std::move(completion));
}

// What was said up to the press is still on its way from the server (a
// few hundred milliseconds on PipeWire): the sources go on until each has
// delivered what it captured up to the press, or the limit has passed.
void AudioCapture::waitForTheLastWords(StopCompletion completion) {
  const auto givenUp = std::chrono::steady_clock::now() + timing().stopCatchUpLimit;
  auto* check = new QTimer(this);
  const auto caughtUp = [this, check, givenUp, completion] {
    const auto pressed = *m_stoppedAt;
    const bool microphone = !m_microphone || m_microphoneLost || m_pipeline->capturedUpTo(true) >= pressed;
    const bool callAudio = !m_systemAudio || m_systemLost || m_pipeline->capturedUpTo(false) >= pressed;
    if (!(microphone && callAudio) && std::chrono::steady_clock::now() < givenUp) return;
    if (!(microphone && callAudio)) qCInfo(lcAudioCapture, "Stopped without the last moments of a source");
    check->deleteLater();
    stopSources(completion);
  };
  connect(check, &QTimer::timeout, this, caughtUp);
  check->start(timing().stopCatchUpCheck);
}

void AudioCapture::stopSources(StopCompletion completion) {
  if (m_microphone) {
    m_microphone->stop();  // hands the tap what the server delivered before the stop
    m_microphone->removeTap();
    m_microphone.reset();
    qCDebug(lcAudioCapture, "Microphone capture stopped");
  }
  if (!m_systemAudio) return finishStop(std::move(completion));
  m_systemAudio->stop([self = QPointer(this), completion](std::expected<void, SystemAudioError> stopped) {
    // Continue outside the source's own call: success releases the source.
    onMainThreadLater([self, completion, stopped] {
      if (!self) return;
      if (!stopped) {
        // The file is completed when the recorder is released.
        const RecorderError error{PlatformError{stopped.error().description()}};
        completion(std::unexpected(error));
        return;
      }
      self->m_systemAudio.reset();
      self->finishStop(completion);
    });
  });
}

void AudioCapture::finishStop(StopCompletion completion) {
  // Everything the sources delivered up to the stop goes into the file, which
  // then holds exactly the time recorded.
  m_pipeline->closeFile(m_stoppedAt.value_or(m_platform->now()));
  if (m_outputPath) {
    const QFileInfo file(*m_outputPath);
    qCInfo(lcAudioCapture, "Output recording file: %ld bytes", long(file.exists() ? file.size() : 0));
  }
  qCInfo(lcAudioCapture, "Audio capture stopped");
  onMainThreadLater([completion] { completion({}); });
}

// A source that goes away is taken up again as soon as it can be: the
// microphone on whatever is the default input then, the call audio on the
// default output, both after the audio server itself came back. Meanwhile the
// file goes on with silence for what is missing.
void AudioCapture::handleEngineConfigChange() {
  if (!m_microphone || !isRunning()) return;
  qCWarning(lcAudioCapture, "The microphone changed — restarting microphone capture");
  takeUpMicrophone();
}

// The microphone on whatever input is there now. Lost, it is tried again
// every audioReconnectInterval; the user hears of it once either way.
void AudioCapture::takeUpMicrophone() {
  m_microphone->removeTap();
  installMicTap();
  const auto restarted = m_microphone->start();
  if (restarted) {
    qCInfo(lcAudioCapture, "Microphone capture restarted after the change");
    m_microphoneLost = false;
    m_pipeline->restartCleaner();
    if (!m_audioSystemGoneSince) sendWarning(microphoneChangedWarning);
    return takeUpWhatReturned();
  }
  const bool serverGone = restarted.error().audioSystemGone;
  if (!m_microphoneLost) {
    qCCritical(lcAudioCapture, "Failed to restart microphone capture: %s", VELTO_TEXT(restarted.error().description()));
    if (!serverGone && !m_audioSystemGoneSince) sendWarning(microphoneDisconnectedWarning);
  }
  m_microphoneLost = true;
  if (serverGone) audioSystemGone();
  m_retry.start(timing().audioReconnectInterval);
}

void AudioCapture::handleStreamLost(const SystemAudioError& error) {
  if (!isRunning()) return;
  qCWarning(lcAudioCapture, "System audio stream lost: %s", VELTO_TEXT(error.description()));
  m_systemAudio.reset();
  m_systemLost = true;
  const auto* platformError = std::get_if<PlatformError>(&error.cause);
  if (platformError && platformError->audioSystemGone) audioSystemGone();
  else if (!m_audioSystemGoneSince && !m_systemLossTold) {
    sendWarning(systemAudioLostWarning);
    m_systemLossTold = true;
  }
  m_retry.start(timing().audioReconnectInterval);
}

// The server is gone (a crash, a restart by an update): no warning yet, as it
// usually comes straight back; one when it has, or the recording ends.
void AudioCapture::audioSystemGone() {
  if (m_audioSystemGoneSince) return;
  m_audioSystemGoneSince = std::chrono::steady_clock::now();
  qCWarning(lcAudioCapture, "The audio system went away — waiting for it to come back");
}

void AudioCapture::retryLostSources() {
  if (!isRunning()) return m_retry.stop();
  if (m_audioSystemGoneSince && std::chrono::steady_clock::now() - *m_audioSystemGoneSince >= timing().audioServerReturnLimit) {
    m_retry.stop();
    qCCritical(lcAudioCapture, "The audio system did not come back");
    return handleWriteFailure(audioSystemStoppedReason);
  }
  if (m_microphoneLost && m_microphone) takeUpMicrophone();
  if (m_systemLost && !m_startingSystemCapture) {
    startSystemAudio([this](std::optional<SystemAudioError> failure) {
      if (!isRunning()) return m_startingSystemCapture.reset();
      if (failure) {
        m_startingSystemCapture.reset();  // tried again at the next tick
        return;
      }
      m_systemAudio = std::move(m_startingSystemCapture);
      m_systemLost = false;
      qCInfo(lcAudioCapture, "System audio taken up again");
      m_pipeline->restartCleaner();
      if (std::exchange(m_systemLossTold, false) && !m_audioSystemGoneSince) sendWarning(systemAudioBackNotice);
      takeUpWhatReturned();
    });
  }
  takeUpWhatReturned();
}

void AudioCapture::takeUpWhatReturned() {
  if (m_microphoneLost || m_systemLost) return;
  m_retry.stop();
  if (!m_audioSystemGoneSince) return;
  m_audioSystemGoneSince.reset();
  qCInfo(lcAudioCapture, "The audio system is back");
  sendWarning(audioSystemRestartedWarning);
}

}  // namespace velto
