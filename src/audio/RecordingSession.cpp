/*
 * Drives one recording on the main thread. start builds a fresh AudioCapture from the
 * configuration and wires its callbacks, stop asks it to stop, and finishStop releases it and
 * reports the file's size. Each callback holds a QPointer to the session and does nothing once the
 * session is gone. Warnings pass through a shared handler that the capture holds only weakly, so
 * they can arrive on any thread yet stop with the session.
 */
#include "audio/RecordingSession.h"

#include "audio/MainThread.h"
#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

#include <QFileInfo>
#include <QPointer>

namespace velto {

RecordingSession::RecordingSession(AppConfig config, std::shared_ptr<AudioPlatform> platform, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_platform(std::move(platform)) {}

RecordingSession::~RecordingSession() = default;

void RecordingSession::start(StartCompletion completion) {
  m_audioCapture = std::make_unique<AudioCapture>(m_platform, m_config.recordingsDir);
  m_audioCapture->microphoneChoice = microphoneChoice;
  m_audioCapture->cleaning = {m_config.echoCancellation, m_config.noiseSuppression};
  // onCaptureWarning is copied now, so changing it after start does not reach this capture.
  m_warningTarget = std::make_shared<AudioCapture::WarningHandler>(onCaptureWarning);
  m_audioCapture->onCaptureWarning = [target = std::weak_ptr(m_warningTarget)](const QString& text) {
    if (auto handler = target.lock(); handler && *handler) (*handler)(text);
  };
  m_audioCapture->onWriteFailed = [self = QPointer(this)](const QString& reason) {
    if (self && self->onWriteFailed) self->onWriteFailed(reason);
  };
  m_audioCapture->start([self = QPointer(this), completion](std::expected<QString, RecorderError> started) {
    if (!self) return;
    if (started) {
      self->m_startedAt = QDateTime::currentDateTime();
      self->m_filePath = *started;
      qCInfo(lcRecordingSession, "Recording session started: %s", VELTO_TEXT(QFileInfo(*started).fileName()));
    }
    completion(started);
  });
}

void RecordingSession::stop(StopCompletion completion) {
  if (!m_audioCapture) {
    qCDebug(lcRecordingSession, "Capture stopped OK");
    // With no capture, finishStop still runs later on the main thread, so the completion is never
    // called from within stop.
    onMainThreadLater([self = QPointer(this), completion] {
      if (self) self->finishStop(completion);
    });
    return;
  }
  m_audioCapture->stop([self = QPointer(this), completion](std::expected<void, RecorderError> stopped) {
    if (!self) return;
    if (stopped)
      qCDebug(lcRecordingSession, "Capture stopped OK");
    else
      qCCritical(lcRecordingSession, "Error stopping capture: %s", VELTO_TEXT(stopped.error().description()));
    self->finishStop(completion);
  });
}

void RecordingSession::finishStop(StopCompletion completion) {
  // Releasing the recorder completes the file if its stop did not get that far.
  if (m_audioCapture)
    m_recordedNothing = m_audioCapture->samplesHeard() == 0 ||
                        m_audioCapture->samplesWritten() < std::uint64_t(ProcessingFormat::sampleRate);
  // The counters are read just above because they go with the capture. Fewer than 16000 written
  // samples, one second at the processing rate, count as nothing recorded.
  m_audioCapture.reset();
  if (!m_filePath) {
    completion(0);
    return;
  }
  const QFileInfo file(*m_filePath);
  // A file that does not exist reports size 0.
  const qint64 size = file.exists() ? file.size() : 0;
  qCInfo(lcRecordingSession, "Audio file size: %ld bytes", long(size));
  completion(size);
}

}  // namespace velto
