// After a recording: the upload, its success pause, its failure with a retry,
// and starting over.
#include "app/TrayController.h"

#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "service/UploadManager.h"
#include "ui/StatusPanel.h"

#include <QDateTime>

namespace velto {

void TrayController::performUpload(const QString& fileURL, const QString& title, const QString& speakers,
                                   TimePoint startedAt, const std::optional<QString>& visibility,
                                   const std::optional<QString>& confidentiality, const std::optional<QString>& teamID) {
  // Relinking drops the configuration; the linking flow then owns the state.
  if (!m_config) return;
  const UploadManager manager(*m_config, *m_services.network, m_services.configLoader);
  const QPointer<TrayController> self(this);
  manager.upload(
      fileURL, UploadFields{title, speakers, visibility, confidentiality, teamID}, this,
      [self, fileURL, title, startedAt](UploadResult result) {
        if (!self) return;
        if (result) {
          self->m_currentTitle = defaultTitle(QDateTime::currentDateTime());
          self->setState(state::UploadSuccess{title});
          self->sendNotification(QStringLiteral("Upload complete"), title);
          QTimer::singleShot(timing().uploadSuccessPause, self, [self] {
            if (!self || !std::holds_alternative<state::UploadSuccess>(self->m_state)) return;
            self->m_panel->closePanel();
            self->setState(state::Ready{});
          });
          return;
        }
        const UploadError& error = result.error();
        qCCritical(lcTray, "Upload failed: %s", VELTO_TEXT(error.description()));
        QString message = error.description();
        if (error.kind == UploadError::Kind::httpError && error.status == 401) {
          qCCritical(lcTray, "401 — device may be unlinked");
          message = QStringLiteral("This device has been unlinked. Re-link to continue.");
        }
        self->setState(state::Failed{message, fileURL, startedAt, title});
        self->sendNotification(QStringLiteral("Upload failed"), QStringLiteral("Click the menu bar icon to retry."));
      },
      [self](qint64 sent, qint64 total) {
        if (self) self->m_panel->setUploadProgress(sent, total);
      });
}

void TrayController::retryUpload(const QString& fileURL, TimePoint startedAt, const QString& title) {
  setState(state::Uploading{});
  performUpload(fileURL, title, m_currentSpeakers, startedAt, m_currentVisibility, m_currentConfidentiality,
                m_currentTeamID);
}

void TrayController::retryFailedUpload() {
  if (const auto* failed = std::get_if<state::Failed>(&m_state)) {
    const state::Failed copy = *failed;
    retryUpload(copy.fileURL, copy.startedAt, copy.title);
  }
}

void TrayController::newRecording() { setState(state::Ready{}); }

}  // namespace velto
