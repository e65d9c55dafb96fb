// After a recording, as the coordinator sees it: the upload queue's outcomes
// (the success pause, the failure with a retry), starting over, and the
// panel's actions on the recordings that wait.
#include "app/TrayController.h"

#include "app/UploadQueue.h"
#include "config/Timing.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"

#include <QDateTime>

namespace velto {

void TrayController::wireUploads() {
  connect(m_uploads, &UploadQueue::nextStarted, this, [this] { setState(state::Uploading{}); });
  connect(m_uploads, &UploadQueue::progress, this, [this](qint64 sent, qint64 total) {
    m_panel->setUploadProgress(sent, total);
    m_trayItem->showUploadProgress(sent, total);
  });
  connect(m_uploads, &UploadQueue::uploaded, this, &TrayController::uploadSucceeded);
  connect(m_uploads, &UploadQueue::failed, this, &TrayController::uploadFailed);
}

void TrayController::uploadSucceeded(const SavedRecording& recording) {
  m_currentTitle = defaultTitle(QDateTime::currentDateTime());
  setState(state::UploadSuccess{recording.title});
  sendNotification(QStringLiteral("Upload complete"), recording.title,
                   {{QStringLiteral("show"), QStringLiteral("Show"), whileAlive(&TrayController::showPanel)}});
  const QPointer<TrayController> self(this);
  QTimer::singleShot(timing().uploadSuccessPause, this, [self] {
    if (!self || !std::holds_alternative<state::UploadSuccess>(self->m_state)) return;
    self->m_trayItem->dismissPanel();
    self->setState(state::Ready{});
  });
}

void TrayController::uploadFailed(const SavedRecording& recording, bool unlinked) {
  // The form shows this recording's details, editable: Retry sends what it shows.
  m_currentTitle = recording.title;
  m_currentSpeakers = recording.speakers;
  setState(state::Failed{recording.message, recording.filePath, recording.startedAt, recording.title, unlinked});
  m_panel->showRecordingChoices(recording.visibility, recording.confidentiality, recording.teamID);
  // A refused key is refused again on a retry: only a re-link, in the panel, helps.
  QList<NotificationAction> actions;
  if (!unlinked)
    actions.append({QStringLiteral("retry"), QStringLiteral("Retry"), whileAlive(&TrayController::retryFailedUpload)});
  sendNotification(QStringLiteral("Upload failed"),
                   unlinked ? QStringLiteral("This device was unlinked. Re-link it from the tray icon to upload.")
                            : QStringLiteral("The recording is kept. Retry from the tray icon."),
                   actions);
}

SavedRecording TrayController::currentRecording(const QString& filePath, TimePoint startedAt) const {
  return SavedRecording{filePath,           m_currentTitle, m_currentSpeakers, m_currentVisibility,
                        m_currentConfidentiality, m_currentTeamID, startedAt,
                        SavedRecording::Status::waiting, {}};
}

void TrayController::retryUpload(const QString& filePath, TimePoint startedAt, const QString& title) {
  setState(state::Uploading{});
  // The recording's own details: the same as the current ones for the
  // recording just made, and the right ones for a recording that waited.
  SavedRecording recording = recordingStore().load(filePath).value_or(currentRecording(filePath, startedAt));
  recording.filePath = filePath;
  recording.startedAt = startedAt;
  recording.title = title;
  m_uploads->upload(recording);
}

// The panel's Retry Upload: the form stays editable in the failed state, so
// what it shows now is what is sent (a title corrected after the failure).
void TrayController::retryFailedUpload() {
  const auto* failed = std::get_if<state::Failed>(&m_state);
  if (!failed) return;
  const SavedRecording recording = (takeDetailsFromForm(), currentRecording(failed->filePath, failed->startedAt));
  setState(state::Uploading{});
  m_uploads->upload(recording);
}

void TrayController::newRecording() {
  m_currentTitle = defaultTitle(QDateTime::currentDateTime());  // a new meeting, not the failed one again
  setState(state::Ready{});
}

void TrayController::cancelUpload() {
  if (!std::holds_alternative<state::Uploading>(m_state)) return;
  qCInfo(lcTray, "Upload cancelled — the recording waits");
  m_uploads->cancel();
  m_quitWhenUploaded = false;
  setState(state::Ready{});
}

const QList<SavedRecording>& TrayController::waitingRecordings() const { return m_uploads->waiting(); }

int TrayController::uploadWaiting() {
  const bool settled = std::holds_alternative<state::Ready>(m_state) || std::holds_alternative<state::Failed>(m_state) ||
                       std::holds_alternative<state::UploadSuccess>(m_state);
  if (!settled || !m_config) return 0;
  refreshWaiting();
  return m_uploads->uploadWaiting();
}

void TrayController::discardWaiting() {
  if (!std::holds_alternative<state::Ready>(m_state)) return;
  m_uploads->discardWaiting();
  refreshWaiting();
}

}  // namespace velto
