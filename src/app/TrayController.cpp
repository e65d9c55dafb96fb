#include "app/TrayController.h"

#include "app/LinkingFlow.h"
#include "app/OrgDefaults.h"
#include "app/SettingsFlow.h"
#include "app/UploadQueue.h"
#include "audio/RecordingSession.h"
#include "config/DefaultServer.h"
#include "config/RecordingsDirectory.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"
#include "ui/SettingsWindow.h"
#include "ui/TrayMenu.h"

#include <QCheckBox>

namespace velto {

TrayController::TrayController(AppServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_linking(new LinkingFlow(*m_services.network, m_services.configLoader, this)),
      m_orgDefaults(new OrgDefaults(*m_services.network, this)),
      m_uploads(new UploadQueue(*m_services.network, m_services.configLoader, m_config, this)),
      m_settings(new SettingsFlow(m_services.configLoader, m_config, m_services.startAtLogin,
                                  [this](const QUrl& url) { return openOnDesktop(url); }, this)) {}

// Releasing a running recording completes its file; quitting never uploads it.
TrayController::~TrayController() = default;

void TrayController::setState(AppState state) {
  m_state = std::move(state);
  // Wherever a recording's story ends, the list of those still to upload may have changed.
  if (std::holds_alternative<state::Ready>(m_state) || std::holds_alternative<state::Failed>(m_state) ||
      std::holds_alternative<state::UploadSuccess>(m_state))
    refreshWaiting();
  updateUI();
  // Opening the panel lists them; back to ready in a panel already open, too.
  if (std::holds_alternative<state::Ready>(m_state) && m_panel->isVisible()) showMicrophones();
  m_orgDefaults->setFormReady(std::holds_alternative<state::Ready>(m_state));
  // "Stop & Upload" from the quit question: quit once the upload has an outcome.
  if (m_quitWhenUploaded && !std::holds_alternative<state::Uploading>(m_state) &&
      !std::holds_alternative<state::Recording>(m_state))
    QTimer::singleShot(0, this, [this] { finishQuitting(); });
}

RecordingStore TrayController::recordingStore() const { return m_uploads->store(); }

void TrayController::refreshWaiting() {
  QStringList busy = m_closingFiles;
  if (m_session && m_session->filePath()) busy << *m_session->filePath();
  m_uploads->refreshWaiting(busy);
  m_panel->setWaitingRecordings(int(waitingRecordings().size()));
}

void TrayController::updateUI() {
  m_trayItem->updateUI(m_state, m_config, m_currentSpeakers, m_currentTitle);
  const std::optional<bool> startAtLogin = startsAtLogin();  // the desktop's settings may have changed it
  m_panel->setStartAtLogin(startAtLogin);
  m_trayItem->menu()->update(m_state, int(waitingRecordings().size()), m_config.has_value(), startAtLogin);
  m_settings->refresh();
}

void TrayController::sendNotification(const QString& title, const QString& body, QList<NotificationAction> actions) {
  m_services.notifier->send(title, body, std::move(actions), whileAlive(&TrayController::showPanel));
}

bool TrayController::openOnDesktop(const QUrl& url) {
  if (m_services.openUrl(url)) return true;
  qCCritical(lcTray, "Could not open %s", VELTO_PRIVATE(url.toString()));
  return false;
}

void TrayController::openOrSayWhy(const QUrl& url, const QString& failure) {
  if (!openOnDesktop(url)) sayCouldNotOpen(failure);
}

void TrayController::sayCouldNotOpen(const QString& failure) {
  m_panel->showOpenFailure(failure);
  showPanel();  // the tray menu may have asked, with the panel closed
}

void TrayController::start() {
  qCDebug(lcTray, "Building the tray item and the panel");
  m_panel = std::make_unique<StatusPanel>();
  m_trayItem = std::make_unique<TrayItem>(*m_panel);
  wireLinking();
  wireUploads();
  wireSettings();
  connect(m_orgDefaults, &OrgDefaults::arrived, this, [this](const OrgSettings& settings, const QList<Team>& teams) {
    m_panel->applyOrgDefaults(settings.defaultVisibility, settings.defaultConfidentiality, teams);
  });

  // Every callback holds the coordinator weakly and does nothing once it is gone.
  const QPointer<TrayController> self(this);
  auto later = [self](void (TrayController::*operation)()) {
    return [self, operation] {
      QTimer::singleShot(0, self, [self, operation] {
        if (self) (self.data()->*operation)();
      });
    };
  };
  m_panel->onStartRecording = later(&TrayController::startRecording);
  m_panel->onStopRecording = later(&TrayController::stopRecording);
  m_panel->onCancelRecording = later(&TrayController::cancelRecording);
  m_panel->onRetryUpload = later(&TrayController::retryFailedUpload);
  m_panel->onNewRecording = whileAlive(&TrayController::newRecording);
  m_panel->onCancelUpload = whileAlive(&TrayController::cancelUpload);
  m_panel->onSettings = whileAlive(&TrayController::openSettings);
  m_panel->onStartAtLoginToggled = [self] {
    if (self) self->setStartAtLogin(self->m_panel->startAtLoginCheck->isChecked());
  };
  m_panel->onQuit = whileAlive(&TrayController::quitApplication);
  m_panel->onGetNewCode = [self] {
    QTimer::singleShot(0, self, [self] {
      if (self) self->startLinking(defaultServerURL());
    });
  };
  m_panel->onRelink = whileAlive(&TrayController::relink);
  m_panel->onTryAgain = whileAlive(&TrayController::tryAgain);
  m_panel->onOpened = whileAlive(&TrayController::panelOpened);
  m_panel->onMicrophoneChosen = whileAlive(&TrayController::microphoneChosen);
  m_panel->onUploadWaiting = whileAlive(&TrayController::uploadWaiting);
  m_panel->onDiscardWaiting = whileAlive(&TrayController::discardWaiting);
  m_panel->onCodeClicked = whileAlive(&TrayController::copyLinkCode);
  m_panel->onOpenBrowser = whileAlive(&TrayController::openLinkPage);
  m_trayItem->onToggleRecording = later(&TrayController::toggleRecording);
  m_trayItem->onQuit = whileAlive(&TrayController::quitApplication);
  // The tray menu calls what the panel's buttons call.
  TrayMenu& menu = *m_trayItem->menu();
  menu.onStartRecording = later(&TrayController::startRecording);
  menu.onStopRecording = later(&TrayController::stopRecording);
  menu.onShow = whileAlive(&TrayController::showPanel);
  menu.onUploadWaiting = whileAlive(&TrayController::uploadWaiting);
  menu.onOpenRecordingsFolder = whileAlive(&TrayController::openRecordingsFolder);
  menu.onOpenMeetingsPage = whileAlive(&TrayController::openMeetingsPage);
  menu.onStartAtLoginToggled = [self](bool on) {
    if (self) self->setStartAtLogin(on);
  };
  menu.onSettings = whileAlive(&TrayController::openSettings);
  menu.onQuit = whileAlive(&TrayController::quitApplication);
  m_panel->setStartAtLogin(startsAtLogin());
  updateUI();  // "Starting..." until the configuration is read
  m_trayItem->show();

  qCDebug(lcTray, "Panel created, starting init");
  QTimer::singleShot(0, this, [this] { initialise(); });
}

}  // namespace velto
