// Recording control: start (with the system-audio permission flow), the clock
// and level while it runs, stop into the upload, cancel, and the recorder's
// warnings as notifications.
#include "app/TrayController.h"

#include "app/UploadQueue.h"
#include "audio/RecordingSession.h"
#include "config/MenuValues.h"
#include "config/Timing.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "ui/FormatDuration.h"
#include "ui/LevelMeters.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace velto {

namespace {


QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

void TrayController::toggleRecording() {
  if (std::holds_alternative<state::Recording>(m_state)) stopRecording();
  else if (std::holds_alternative<state::Ready>(m_state)) startRecording();
}

void TrayController::startRecording() {
  qCInfo(lcTray, "Start Recording");
  if (!std::holds_alternative<state::Ready>(m_state) || !m_config) {
    qCWarning(lcTray, "Start Recording ignored — not in the ready state");
    return;
  }
  if (m_services.screenCapturePreflight()) {
    beginRecording();
    return;
  }
  qCInfo(lcTray, "Screen Recording permission not yet granted — showing explanation");
  const QPointer<TrayController> self(this);
  m_services.showScreenRecordingExplanation([self](bool proceed) {
    if (!self) return;
    if (!proceed) {
      qCInfo(lcTray, "User cancelled permission flow");
      return;
    }
    self->continueStartRecording();
  });
}

void TrayController::continueStartRecording() {
  // Asking is what lets the system show its own prompt; the answer is read back below.
  const QPointer<TrayController> self(this);
  m_services.audioPlatform->hasScreenRecordingPermission([self](bool) {
    if (!self) return;
    if (!self->m_services.screenCapturePreflight()) {
      qCCritical(lcTray, "Screen Recording permission still not granted after dialog");
      self->sendNotification(QStringLiteral("Permission Required"),
                             QStringLiteral("Enable Screen Recording for Velto in System Settings → Privacy & Security."));
      return;
    }
    self->beginRecording();
  });
}

// The "Microphone" menu: the inputs there are now, and the user's choice, kept
// in the state file from the moment it is made.
void TrayController::showMicrophones() {
  if (!m_services.audioPlatform) return;
  m_panel->setMicrophones(m_services.audioPlatform->microphones(), m_services.configLoader.loadMicrophoneChoice());
}

void TrayController::microphoneChosen() { m_services.configLoader.saveMicrophoneChoice(m_panel->selectedMicrophone()); }

void TrayController::takeDetailsFromForm() {
  m_currentTitle = m_panel->titleField->text();
  m_currentSpeakers = m_panel->speakersField->text();
  m_currentVisibility = menuValueAt(visibilityChoices, m_panel->visibilityMenu->currentIndex());
  m_currentConfidentiality = menuValueAt(confidentialityChoices, m_panel->confidentialityMenu->currentIndex());
  m_currentTeamID = m_panel->selectedTeamID();
}

void TrayController::beginRecording() {
  // The alert or the permission question may have taken a while.
  if (!std::holds_alternative<state::Ready>(m_state) || !m_config) return;
  takeDetailsFromForm();

  m_session = std::make_unique<RecordingSession>(*m_config, m_services.audioPlatform);
  m_session->microphoneChoice = m_services.configLoader.loadMicrophoneChoice();
  const QPointer<TrayController> self(this);
  // Called on audio threads: it only checks the coordinator is there and notifies.
  m_session->onCaptureWarning = [self](const QString& warning) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, warning] {
          if (self) self->sendNotification(QStringLiteral("Recording Warning"), warning);
        },
        Qt::QueuedConnection);
  };
  m_session->onWriteFailed = [self](const QString& reason) {
    if (self) self->recordingWriteFailed(reason);
  };
  RecordingSession* session = m_session.get();
  session->start([self, session](std::expected<QString, RecorderError> started) {
    if (!self || self->m_session.get() != session) return;
    if (!started) {
      // Back to the form, with the reason under Start Recording: pressing it
      // (or `velto --toggle`) tries again, say once the audio server is back.
      qCCritical(lcTray, "The recording could not start: %s", VELTO_TEXT(started.error().description()));
      self->m_session.reset();
      const QString message = QStringLiteral("Failed to start recording: ") + started.error().description();
      self->setState(state::Ready{});
      self->m_panel->showNotice(message, StatusPanel::Notice::error);
      self->sendNotification(QStringLiteral("Recording Not Started"), message);
      return;
    }
    qCInfo(lcTray, "Capture started: %s", VELTO_TEXT(fileName(*started)));
    const TimePoint startedAt = timePointOf(session->startedAt().value_or(QDateTime::currentDateTime()));
    // What its upload needs goes beside the file from the start, so a crash
    // or a quit never leaves a meeting nobody knows about.
    SavedRecording record = self->currentRecording(*started, startedAt);
    record.status = SavedRecording::Status::recording;
    (void)self->recordingStore().save(record);
    self->setState(state::Recording{startedAt, *started});
    self->m_trayItem->dismissPanel();
    self->m_durationTimer = new QTimer(self);
    connect(self->m_durationTimer, &QTimer::timeout, self, [self] {
      if (self) self->durationTick();
    });
    self->m_durationTimer->start(timing().durationTick);
    qCInfo(lcTray, "Recording started");
  });
}

void TrayController::durationTick() {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  const AudioCapture* capture = m_session ? m_session->audioCapture() : nullptr;
  if (capture) {
    m_panel->levelMeters->setDevices(capture->microphoneDescription(), capture->outputDescription());
    m_panel->levelMeters->setLevels(capture->microphoneLevel(), capture->callAudioLevel());
  } else {
    m_panel->levelMeters->setLevels(-160.0f, -160.0f);
  }
  const TimePoint now = std::chrono::system_clock::now();
  const QString text = formatDuration(std::chrono::duration<double>(now - recording->startedAt).count());
  m_trayItem->showElapsed(recording->startedAt, now);
  m_panel->durationLabel->setText(text);
}

void TrayController::endRecording(std::function<void(const state::Recording&, std::optional<std::uint64_t>)> then) {
  const state::Recording stopped = std::get<state::Recording>(m_state);
  if (m_durationTimer) m_durationTimer->deleteLater();
  m_durationTimer = nullptr;
  // The caller leaves `recording` right after this, before the recorder has
  // finished: a second stop or cancel then finds nothing to do, and the file
  // is handed on exactly once.
  std::shared_ptr<RecordingSession> session(m_session.release());
  m_closingFiles << stopped.filePath;  // not offered as waiting while its file is being completed
  const QPointer<TrayController> self(this);
  auto finished = [self, stopped, then = std::move(then)](std::optional<std::uint64_t> samples) {
    if (self) self->m_closingFiles.removeOne(stopped.filePath);
    then(stopped, samples);
  };
  if (!session) {
    QTimer::singleShot(0, this, [finished = std::move(finished)] { finished(std::nullopt); });
    return;
  }
  session->stop([session, finished = std::move(finished)](qint64) { finished(session->samplesHeard()); });
}

void TrayController::stopRecording() {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  qCInfo(lcTray, "Stop & Upload: %s", VELTO_TEXT(fileName(recording->filePath)));
  const QPointer<TrayController> self(this);
  const SavedRecording toUpload = currentRecording(recording->filePath, recording->startedAt);
  endRecording([self, toUpload](const state::Recording&, std::optional<std::uint64_t> samples) {
    if (!self) return;
    if (samples == 0u) {
      // A start and stop within a second, or a microphone that gave nothing:
      // there is no meeting to upload.
      self->recordingStore().discard(toUpload.filePath);
      qCInfo(lcTray, "Nothing was recorded — %s deleted", VELTO_TEXT(fileName(toUpload.filePath)));
      self->setState(state::Ready{});
      self->m_panel->showNotice(QStringLiteral("Nothing was recorded."));
      return;
    }
    if (!std::holds_alternative<state::Uploading>(self->m_state)) {
      (void)self->recordingStore().save(toUpload);  // the upload was cancelled before it began: it waits
      return;
    }
    self->m_uploads->upload(toUpload);
  });
  setState(state::Uploading{});
}

void TrayController::cancelRecording() {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  qCInfo(lcTray, "Recording cancelled — deleting %s", VELTO_TEXT(fileName(recording->filePath)));
  endRecording([store = recordingStore()](const state::Recording& stopped, std::optional<std::uint64_t>) {
    store.discard(stopped.filePath);  // a failure to delete is not reported
    qCInfo(lcTray, "Recording cancelled and file deleted");
  });
  m_currentTitle = defaultTitle(QDateTime::currentDateTime());
  setState(state::Ready{});
}

// The disk filled up (or the folder went away) mid-meeting: the recording ends
// with what was saved, is told at once, and waits for a retry; it is never
// uploaded as if whole.
void TrayController::recordingWriteFailed(const QString& reason) {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  const QString message = QStringLiteral("Recording stopped: ") + reason;
  qCCritical(lcTray, "%s", VELTO_TEXT(message));
  const state::Failed failed{message, recording->filePath, recording->startedAt, m_currentTitle};
  SavedRecording record = currentRecording(recording->filePath, recording->startedAt);
  record.status = SavedRecording::Status::failed;
  record.message = message;
  (void)recordingStore().save(record);
  endRecording([](const state::Recording&, std::optional<std::uint64_t>) {});
  setState(failed);
  sendNotification(QStringLiteral("Recording Stopped"), message);
}

}  // namespace velto
