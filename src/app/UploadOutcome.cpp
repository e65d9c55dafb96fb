// After a recording: the upload, its success pause, its failure with a retry,
// starting over, and the recordings that wait for an upload (uploaded one
// after the other, or discarded).
#include "app/TrayController.h"

#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "service/UploadManager.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"

#include <QDateTime>

namespace velto {

const QString unlinkedUploadMessage = QStringLiteral("This device has been unlinked. Re-link to continue.");

SavedRecording TrayController::currentRecording(const QString& fileURL, TimePoint startedAt) const {
  return SavedRecording{fileURL,           m_currentTitle, m_currentSpeakers, m_currentVisibility,
                        m_currentConfidentiality, m_currentTeamID, startedAt,
                        SavedRecording::Status::waiting, {}};
}

void TrayController::performUpload(SavedRecording recording) {
  // Relinking drops the configuration; the linking flow then owns the state.
  if (!m_config) return;
  const RecordingStore store = recordingStore();
  recording.status = SavedRecording::Status::waiting;
  recording.message.clear();
  (void)store.save(recording);  // a quit or crash during the upload leaves it waiting

  const UploadManager manager(*m_config, *m_services.network, m_services.configLoader);
  const QPointer<TrayController> self(this);
  delete m_uploadReceiver;
  m_uploadReceiver = new QObject(this);
  manager.upload(
      recording.filePath,
      UploadFields{recording.title, recording.speakers, recording.visibility, recording.confidentiality, recording.teamID},
      m_uploadReceiver,
      [self, recording, store, keep = m_config->keepRecordings](UploadResult result) mutable {
        if (!self) return;
        if (result) {
          // On the service now: a kept file is no longer waiting, a deleted one has nothing left.
          if (keep) {
            recording.status = SavedRecording::Status::uploaded;
            (void)store.save(recording);
          } else {
            store.forget(recording.filePath);
          }
          if (!self->m_uploadQueue.isEmpty()) return self->uploadNext();
          self->m_currentTitle = defaultTitle(QDateTime::currentDateTime());
          self->setState(state::UploadSuccess{recording.title});
          self->sendNotification(QStringLiteral("Upload complete"), recording.title,
                                 {{QStringLiteral("show"), QStringLiteral("Show"), self->whileAlive(&TrayController::showPanel)}});
          QTimer::singleShot(timing().uploadSuccessPause, self, [self] {
            if (!self || !std::holds_alternative<state::UploadSuccess>(self->m_state)) return;
            self->m_trayItem->dismissPanel();
            self->setState(state::Ready{});
          });
          return;
        }
        const UploadError& error = result.error();
        qCCritical(lcTray, "Upload failed: %s", VELTO_TEXT(error.description()));
        QString message = error.description();
        const bool unlinked = error.kind == UploadError::Kind::httpError && error.status == 401;
        if (unlinked) {
          qCCritical(lcTray, "401 — device may be unlinked");
          message = unlinkedUploadMessage;
        }
        self->m_uploadQueue.clear();  // the rest stay waiting
        recording.status = SavedRecording::Status::failed;
        recording.message = message;
        (void)store.save(recording);
        // The form shows this recording's details, editable: Retry sends what it shows.
        self->m_currentTitle = recording.title;
        self->m_currentSpeakers = recording.speakers;
        self->setState(state::Failed{message, recording.filePath, recording.startedAt, recording.title, unlinked});
        self->m_panel->showRecordingChoices(recording.visibility, recording.confidentiality, recording.teamID);
        // A refused key is refused again on a retry: only a re-link, in the panel, helps.
        QList<NotificationAction> actions;
        if (!unlinked)
          actions.append({QStringLiteral("retry"), QStringLiteral("Retry"), self->whileAlive(&TrayController::retryFailedUpload)});
        self->sendNotification(QStringLiteral("Upload failed"),
                               unlinked ? QStringLiteral("This device was unlinked. Re-link it from the tray icon to upload.")
                                        : QStringLiteral("The recording is kept. Retry from the tray icon."),
                               actions);
      },
      [self](qint64 sent, qint64 total) {
        if (!self) return;
        self->m_panel->setUploadProgress(sent, total);
        self->m_trayItem->showUploadProgress(sent, total);
      });
}

void TrayController::retryUpload(const QString& fileURL, TimePoint startedAt, const QString& title) {
  setState(state::Uploading{});
  // The recording's own details: the same as the current ones for the
  // recording just made, and the right ones for a recording that waited.
  SavedRecording recording = recordingStore().load(fileURL).value_or(currentRecording(fileURL, startedAt));
  recording.filePath = fileURL;
  recording.startedAt = startedAt;
  recording.title = title;
  performUpload(recording);
}

// The panel's Retry Upload: the form stays editable in the failed state, so
// what it shows now is what is sent (a title corrected after the failure).
void TrayController::retryFailedUpload() {
  const auto* failed = std::get_if<state::Failed>(&m_state);
  if (!failed) return;
  const SavedRecording recording = (takeDetailsFromForm(), currentRecording(failed->fileURL, failed->startedAt));
  setState(state::Uploading{});
  performUpload(recording);
}

void TrayController::newRecording() {
  m_currentTitle = defaultTitle(QDateTime::currentDateTime());  // a new meeting, not the failed one again
  setState(state::Ready{});
}

void TrayController::cancelUpload() {
  if (!std::holds_alternative<state::Uploading>(m_state)) return;
  qCInfo(lcTray, "Upload cancelled — the recording waits");
  delete m_uploadReceiver;  // aborts the request; its handlers never run
  m_uploadQueue.clear();
  m_quitWhenUploaded = false;
  setState(state::Ready{});
}

int TrayController::uploadWaiting() {
  const bool settled = std::holds_alternative<state::Ready>(m_state) || std::holds_alternative<state::Failed>(m_state) ||
                       std::holds_alternative<state::UploadSuccess>(m_state);
  if (!settled || !m_config) return 0;
  refreshWaiting();
  m_uploadQueue = m_waiting;
  if (m_uploadQueue.isEmpty()) return 0;
  qCInfo(lcTray, "Uploading %lld waiting recordings", static_cast<long long>(m_uploadQueue.size()));
  const auto count = int(m_uploadQueue.size());
  uploadNext();
  return count;
}

void TrayController::uploadNext() {
  const SavedRecording next = m_uploadQueue.takeFirst();
  setState(state::Uploading{});
  performUpload(next);
}

void TrayController::discardWaiting() {
  if (!std::holds_alternative<state::Ready>(m_state)) return;
  const RecordingStore store = recordingStore();
  for (const SavedRecording& recording : m_waiting) store.discard(recording.filePath);
  refreshWaiting();
}

}  // namespace velto
