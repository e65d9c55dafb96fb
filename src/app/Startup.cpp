// Start-up: where the program begins, and the two panel actions that belong to
// no other flow (settings and quit).
#include "app/TrayController.h"

#include "app/LinkingFlow.h"
#include "app/OrgDefaults.h"
#include "app/UploadQueue.h"
#include "config/DefaultServer.h"
#include "config/PrivateFiles.h"
#include "config/RecordingsDirectory.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"
#include "ui/WaitingRecordingsRow.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>

namespace velto {

using namespace Qt::StringLiterals;

void TrayController::initialise() {
  qCDebug(lcTray, "Reading the configuration and any link under way");
  const ConfigLoader& loader = m_services.configLoader;

  if (const std::optional<LinkingState> saved = loader.loadLinkingState()) {
    if (saved->expiresAt > std::chrono::system_clock::now()) {
      qCInfo(lcTray, "Resuming device linking for code %s", VELTO_TEXT(saved->code));
      m_linking->resume(*saved);
      return;
    }
    qCDebug(lcTray, "Expired linking state found, clearing");
    loader.clearLinkingState();
  }

  auto loaded = loader.loadConfig();
  if (!loaded) {
    qCInfo(lcTray, "No valid config — starting device linking: %s", VELTO_TEXT(loaded.error().description()));
    startLinking(defaultServerURL());
    return;
  }
  m_config = *loaded;
  qCDebug(lcTray, "Config loaded OK, recordings_dir=%s",
          m_config->recordingsDir ? VELTO_PRIVATE(*m_config->recordingsDir) : "<nil>");

  m_currentSpeakers = loader.loadState().value(QStringLiteral("last_speakers"));
  m_currentTitle = defaultTitle(QDateTime::currentDateTime());
  qCDebug(lcTray, "Loaded last speakers: '%s'", VELTO_PRIVATE(m_currentSpeakers));

  m_orgDefaults->fetch(*m_config);
  enterReady();
}

void TrayController::panelOpened() {
  if (std::holds_alternative<state::Ready>(m_state)) showMicrophones();
  m_orgDefaults->panelOpened();
}

// Recording never waits for the service: the form is ready as soon as the
// configuration is read, and the start-up fetches fill in their part when
// they answer.
void TrayController::enterReady() {
  // The answer only ever reaches the log.
  m_services.notifier->requestPermission(this, [](std::expected<bool, QString> answer) {
    if (!answer) qCWarning(lcTray, "Notification permission error: %s", VELTO_TEXT(answer.error()));
    else qCDebug(lcTray, "Notification permission granted: %s", log::flag(*answer));
  });
  setState(state::Ready{});

  // Linked again: what the service refused as unlinked goes up on its own.
  if (m_uploads->uploadHeldAfterRelink()) return;
  if (!m_toldWaiting && !waitingRecordings().isEmpty()) {
    const auto count = int(waitingRecordings().size());
    sendNotification(u"Recordings Not Uploaded"_s,
                     waitingRecordingsText(count) + u" — open Velto to upload "_s + (count == 1 ? u"it."_s : u"them."_s),
                     {{u"upload"_s, u"Upload"_s, whileAlive(&TrayController::uploadWaiting)}});
  }
  m_toldWaiting = true;
}

void TrayController::openMeetingsPage() {
  if (!m_config) return;
  const QUrl page(m_config->server);
  if (page.isValid()) openOrSayWhy(page, u"Couldn't open a browser. Open this address: "_s + page.toString());
}

void TrayController::showPanel() {
  if (m_trayItem) m_trayItem->showPanel();
}

void TrayController::quitApplication() {
  if (std::holds_alternative<state::Recording>(m_state)) {
    const QPointer<TrayController> self(this);
    m_services.askQuitWhileRecording([self](QuitChoice choice) {
      if (self) self->quitWhileRecording(choice);
    });
    return;
  }
  // An upload in flight, or a failed one, stays waiting for the next start.
  finishQuitting();
}

void TrayController::quitWhileRecording(QuitChoice choice) {
  if (choice == QuitChoice::cancel) return;
  if (!std::holds_alternative<state::Recording>(m_state)) return finishQuitting();  // it ended meanwhile
  if (choice == QuitChoice::stopAndUpload) {
    m_quitWhenUploaded = true;  // setState quits once the upload has an outcome
    stopRecording();
    return;
  }
  // Keep for later: the file is completed and waits for the next start.
  const SavedRecording kept = currentRecording(std::get<state::Recording>(m_state).filePath,
                                               std::get<state::Recording>(m_state).startedAt);
  const QPointer<TrayController> self(this);
  endRecording([self, kept, store = recordingStore()](const state::Recording&, std::optional<std::uint64_t> samples) {
    if (samples == 0u) store.discard(kept.filePath);
    else (void)store.save(kept);
    if (self) self->finishQuitting();
  });
  setState(state::Ready{});
}

void TrayController::finishQuitting() {
  m_linking->stop();
  m_services.quit();
}

}  // namespace velto
