#include "app/RecordingFlow.h"

#include "audio/RecordingSession.h"
#include "config/Timing.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>

namespace velto {

using namespace Qt::StringLiterals;

namespace {
QString fileName(const QString& path) { return QFileInfo(path).fileName(); }
}  // namespace

RecordingFlow::RecordingFlow(std::shared_ptr<AudioPlatform> platform, const std::optional<AppConfig>& config,
                             QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_config(config) {
  connect(&m_clock, &QTimer::timeout, this, &RecordingFlow::tick);
  setMetersShown(false);  // until the panel opens
}

// Releasing a running recording completes its file; quitting never uploads it.
RecordingFlow::~RecordingFlow() = default;

void RecordingFlow::start(const RecordingDetails& details) {
  if (m_session || !m_config) return;
  m_details = details;
  // A back end that needs the user's leave to record what the computer plays asks now.
  const QPointer<RecordingFlow> self(this);
  m_platform->askToCaptureSystemAudio([self](bool granted) {
    if (!self) return;
    if (granted) return self->begin();
    const QString reason = AudioCaptureError{AudioCaptureError::permissionDenied}.description();
    qCWarning(lcTray, "Failed to start recording: %s", VELTO_TEXT(reason));
    Q_EMIT self->couldNotStart(reason);
  });
}

void RecordingFlow::begin() {
  if (m_session || !m_config) return;
  m_session = std::make_unique<RecordingSession>(*m_config, m_platform);
  m_session->microphoneChoice = m_details.microphone;
  const QPointer<RecordingFlow> self(this);
  // Called on audio threads: it only checks the flow is there and passes the text on.
  m_session->onCaptureWarning = [self](const QString& warning) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, warning] {
          if (self) Q_EMIT self->warning(warning);
        },
        Qt::QueuedConnection);
  };
  m_session->onWriteFailed = [self](const QString& reason) {
    if (self) self->failedToWrite(reason);
  };
  RecordingSession* session = m_session.get();
  Q_EMIT underWayChanged();
  session->start([self, session](std::expected<QString, RecorderError> started) {
    if (!self || self->m_session.get() != session) return;
    if (!started) {
      // Pressing Start Recording (or `velto --toggle`) tries again, say once the audio server is back.
      qCCritical(lcTray, "The recording could not start: %s", VELTO_TEXT(started.error().description()));
      self->m_session.reset();
      Q_EMIT self->underWayChanged();
      Q_EMIT self->couldNotStart(started.error().description());
      return;
    }
    qCInfo(lcTray, "Capture started: %s", VELTO_TEXT(fileName(*started)));
    self->m_filePath = *started;
    self->m_startedAt = timePointOf(session->startedAt().value_or(QDateTime::currentDateTime()));
    (void)self->store().save(self->current(SavedRecording::Status::recording));
    self->m_clock.start();
    qCInfo(lcTray, "Recording started");
    Q_EMIT self->underWayChanged();
    Q_EMIT self->started(*self->m_startedAt, self->m_filePath);
  });
}

void RecordingFlow::setMetersShown(bool shown) {
  m_clock.setInterval(shown ? timing().durationTick : timing().closedPanelTick);
  m_platform->setDeliveryInterval(shown ? timing().audioServerWakeInterval : timing().closedPanelAudioWakeInterval);
}

void RecordingFlow::pause() {
  AudioCapture* capture = isRecording() ? m_session->audioCapture() : nullptr;
  if (!capture || m_pausedAt) return;
  capture->pause();
  m_pausedAt = std::chrono::system_clock::now();
  qCInfo(lcTray, "Paused");
  Q_EMIT pauseChanged();
}

void RecordingFlow::resume() {
  AudioCapture* capture = isRecording() ? m_session->audioCapture() : nullptr;
  if (!capture || !m_pausedAt) return;
  capture->resume();
  m_pausedBefore += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - *m_pausedAt);
  m_pausedAt.reset();
  qCInfo(lcTray, "Resumed");
  Q_EMIT pauseChanged();
}

void RecordingFlow::tick() {
  if (!isRecording()) return;
  AudioLevels levels;
  if (const AudioCapture* capture = m_session->audioCapture()) {
    levels = {capture->microphoneDescription(), capture->outputDescription(), capture->microphoneLevel(),
              capture->callAudioLevel()};
  }
  Q_EMIT ticked(levels);
}

SavedRecording RecordingFlow::current(SavedRecording::Status status) const {
  SavedRecording recording = SavedRecording::of(m_filePath, m_startedAt.value_or(TimePoint{}), m_details);
  recording.status = status;
  return recording;
}

QStringList RecordingFlow::busyFiles() const {
  QStringList busy = m_closingFiles;
  if (m_session && m_session->filePath()) busy << *m_session->filePath();
  return busy;
}

void RecordingFlow::end(std::function<void(const SavedRecording&, bool recordedNothing)> then) {
  m_clock.stop();
  const SavedRecording recording = current(SavedRecording::Status::waiting);
  m_startedAt.reset();
  m_pausedAt.reset();
  m_pausedBefore = {};
  // Right after this the flow is not recording, before the recorder has
  // finished: a second stop or cancel finds nothing to do, and the file is
  // handed on exactly once.
  std::shared_ptr<RecordingSession> session(m_session.release());
  m_closingFiles << recording.filePath;  // not offered as waiting while its file is being completed
  Q_EMIT underWayChanged();
  const QPointer<RecordingFlow> self(this);
  auto finished = [self, recording, then = std::move(then)](bool recordedNothing) {
    if (self) self->m_closingFiles.removeOne(recording.filePath);
    then(recording, recordedNothing);
    if (self) Q_EMIT self->underWayChanged();
  };
  if (!session) {
    QTimer::singleShot(0, this, [finished = std::move(finished)] { finished(false); });
    return;
  }
  session->stop([session, finished = std::move(finished)](qint64) { finished(session->recordedNothing()); });
}

void RecordingFlow::stop() {
  if (!isRecording()) return;
  qCInfo(lcTray, "Stop & Upload: %s", VELTO_TEXT(fileName(m_filePath)));
  const QPointer<RecordingFlow> self(this);
  end([self, store = store()](const SavedRecording& recording, bool recordedNothing) {
    if (recordedNothing) {
      // A start and stop within a second (a key held down), or a microphone
      // that gave nothing: there is no meeting to upload.
      store.discard(recording.filePath);
      qCInfo(lcTray, "Nothing was recorded — %s deleted", VELTO_TEXT(fileName(recording.filePath)));
      if (self) Q_EMIT self->nothingRecorded();
      return;
    }
    if (self) Q_EMIT self->finished(recording);
    else (void)store.save(recording);  // nobody to upload it: it waits
  });
}

void RecordingFlow::cancel() {
  if (!isRecording()) return;
  qCInfo(lcTray, "Recording cancelled — deleting %s", VELTO_TEXT(fileName(m_filePath)));
  end([store = store()](const SavedRecording& recording, bool) {
    store.discard(recording.filePath);  // a failure to delete is not reported
    qCInfo(lcTray, "Recording cancelled and file deleted");
  });
}

void RecordingFlow::keepForLater(std::function<void()> done) {
  if (!isRecording()) return done();
  end([store = store(), done = std::move(done)](const SavedRecording& recording, bool recordedNothing) {
    if (recordedNothing) store.discard(recording.filePath);
    else (void)store.save(recording);
    done();
  });
}

// The disk filled up (or the folder went away) mid-meeting: the recording ends
// with what was saved and waits for a retry; it is never uploaded as if whole.
void RecordingFlow::failedToWrite(const QString& reason) {
  if (!isRecording()) return;
  SavedRecording recording = current(SavedRecording::Status::failed);
  recording.message = u"Recording stopped: "_s + reason;
  qCCritical(lcTray, "%s", VELTO_TEXT(recording.message));
  (void)store().save(recording);
  end([](const SavedRecording&, bool) {});
  Q_EMIT writeFailed(recording);
}

}  // namespace velto
