#include "app/TrayController.h"

#include "app/AutoStop.h"
#include "app/CallFlow.h"
#include "app/LinkingFlow.h"
#include "app/OrgDefaults.h"
#include "app/RecordingFlow.h"
#include "app/SettingsFlow.h"
#include "app/ShortcutFlow.h"
#include "app/UploadQueue.h"
#include "audio/AudioCapture.h"
#include "config/DefaultServer.h"
#include "config/RecordingsDirectory.h"
#include "config/Timing.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"
#include "ui/TrayMenu.h"
#include "ui/WaitingRecordingsRow.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <utility>

namespace velto {

using namespace Qt::StringLiterals;

namespace {
template <typename... States>
bool isOneOf(const AppState& state) {
  return (std::holds_alternative<States>(state) || ...);
}

// "10 s", "1 min", "5 min".
QString waitInWords(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::round<std::chrono::seconds>(wait).count();
  return seconds < 60 ? QString::number(std::max<qint64>(seconds, 1)) + u" s"_s
                      : QString::number((seconds + 30) / 60) + u" min"_s;
}
}  // namespace

TrayController::TrayController(AppServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_linking(new LinkingFlow(*m_services.network, m_services.configLoader, this)),
      m_recording(new RecordingFlow(m_services.audioPlatform, m_config, this)),
      m_uploads(new UploadQueue(*m_services.network, m_services.configLoader, m_config, this)),
      m_orgDefaults(new OrgDefaults(*m_services.network, this)),
      m_settings(new SettingsFlow(m_services.configLoader, m_config, m_services.startAtLogin, m_services.openUrl,
                                  this)),
      m_calls(new CallFlow(m_services.audioPlatform, this)),
      m_autoStop(new AutoStop(this)),
      m_shortcut(new ShortcutFlow(m_services.configLoader, m_services.findShortcut, this)) {}

// The recording flow goes first: releasing a running recording completes its
// file; quitting never uploads it.
TrayController::~TrayController() = default;

// ---- Start-up and the state ------------------------------------------------

void TrayController::start() {
  qCDebug(lcTray, "Building the tray item and the panel");
  m_panel = std::make_unique<StatusPanel>();
  m_trayItem = std::make_unique<TrayItem>(*m_panel);
  wirePanel();
  wireTrayItem();
  wireLinking();
  wireRecording();
  wireUploads();
  wireSettings();
  wireCalls();
  wireShortcut();
  connect(m_orgDefaults, &OrgDefaults::arrived, this, [this](const OrgSettings& settings, const QList<Team>& teams) {
    m_panel->applyOrgDefaults(settings.defaultVisibility, settings.defaultConfidentiality, teams);
  });
  m_panel->setStartAtLogin(startsAtLogin());
  updateUI();  // "Starting..." until the configuration is read
  m_trayItem->show();

  qCDebug(lcTray, "Panel created, starting init");
  QTimer::singleShot(0, this, [this] { initialise(); });
}

void TrayController::initialise() {
  qCDebug(lcTray, "Reading the configuration and any link under way");
  const ConfigLoader& loader = m_services.configLoader;

  if (const std::optional<LinkingState> saved = loader.loadLinkingState()) {
    if (saved->expiresAt > std::chrono::system_clock::now()) {
      qCInfo(lcTray, "Resuming device linking for code %s", VELTO_TEXT(saved->code));
      showForLinking();
      m_linking->resume(*saved);
      return;
    }
    qCDebug(lcTray, "Expired linking state found, clearing");
    loader.clearLinkingState();
  }

  auto loaded = loader.loadConfig();
  if (!loaded) {
    qCInfo(lcTray, "No valid config — starting device linking: %s", VELTO_TEXT(loaded.error().description()));
    showForLinking();
    startLinking(defaultServerUrl());
    return;
  }
  m_config = *loaded;
  qCDebug(lcTray, "Config loaded OK, recordings_dir=%s",
          m_config->recordingsDir ? VELTO_PRIVATE(*m_config->recordingsDir) : "<nil>");
  writeRecordingsFolderAbsolute();

  RecordingDetails next = m_panel->details();
  next.title = defaultTitle(QDateTime::currentDateTime());
  next.speakers = loader.loadState().value(u"last_speakers"_s);
  next.microphone = loader.loadMicrophoneChoice();
  m_panel->showDetails(next);
  qCDebug(lcTray, "Loaded last speakers: '%s'", VELTO_PRIVATE(next.speakers));

  m_orgDefaults->fetch(*m_config);
  enterReady();
}

// A relative recordings folder is the one under the home folder: the file
// says so from now on, so no later reader takes it from elsewhere.
void TrayController::writeRecordingsFolderAbsolute() {
  const std::optional<QString>& configured = m_config->recordingsDir;
  if (!configured || configured->trimmed().isEmpty() || !QDir::isRelativePath(expandTilde(*configured))) return;
  const QString absolute = recordingsDirectory(configured);
  if (const auto saved = m_services.configLoader.saveConfigValue(u"recordings_dir"_s, absolute); !saved) {
    qCWarning(lcTray, "recordings_dir not written back: %s", VELTO_PRIVATE(saved.error().description()));
    return;
  }
  qCInfo(lcTray, "recordings_dir written back as %s", VELTO_PRIVATE(absolute));
  m_config->recordingsDir = absolute;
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
  m_calls->watch();
  m_shortcut->setUp();

  // Linked again: what the service refused as unlinked goes up on its own.
  if (m_uploads->uploadHeldAfterRelink()) return;
  m_waitingToTell = !m_toldWaiting;
  tellWaitingOnce();
}

// Once a run, at the first ready: the recordings still to upload, counting
// those being read back (a crash's), so it waits for them.
void TrayController::tellWaitingOnce() {
  if (!m_waitingToTell || m_uploads->isProbing()) return;
  m_waitingToTell = false;
  m_toldWaiting = true;
  if (waitingRecordings().isEmpty()) return;
  const auto count = int(waitingRecordings().size());
  sendNotification(u"Recordings Not Uploaded"_s,
                   waitingRecordingsText(count) + u" — open Velto to upload "_s + (count == 1 ? u"it."_s : u"them."_s),
                   {{u"upload"_s, u"Upload"_s, whileAlive(&TrayController::uploadWaiting)}});
}

void TrayController::setState(AppState state) {
  m_state = std::move(state);
  if (!std::holds_alternative<state::Recording>(m_state)) {
    m_calls->recordingEnded();
    m_autoStop->recordingEnded();
    m_longPause.stop();
  }
  if (!std::holds_alternative<state::Ready>(m_state)) m_callOnOffer.clear();  // one offer per call
  // Wherever a recording's story ends, the list of those still to upload may have changed.
  if (isOneOf<state::Ready, state::Failed, state::UploadSuccess>(m_state)) refreshWaiting();
  updateUI();
  // Opening the panel lists them; back to ready in a panel already open, too.
  if (std::holds_alternative<state::Ready>(m_state) && m_panel->isVisible()) showMicrophones();
  m_orgDefaults->setFormReady(std::holds_alternative<state::Ready>(m_state));
  // "Stop & Upload" from the quit question: quit once the upload has an outcome.
  if (m_quitWhenUploaded && !isOneOf<state::Uploading, state::Recording>(m_state))
    QTimer::singleShot(0, this, [this] { finishQuitting(); });
  else if (m_unlinkWhenUploaded && !isOneOf<state::Uploading, state::Recording>(m_state))
    QTimer::singleShot(0, this, [this] {
      if (std::exchange(m_unlinkWhenUploaded, false)) relink();
    });
  else if (m_retryDue) QTimer::singleShot(0, this, [this] { retryWhenSettled(); });
}

void TrayController::updateUI() {
  m_trayItem->updateUI(m_state, m_config, m_recording->details().title);
  const std::optional<bool> startAtLogin = startsAtLogin();  // the desktop's settings may have changed it
  m_panel->setStartAtLogin(startAtLogin);
  m_trayItem->menu()->update(m_state, int(waitingRecordings().size()), m_config.has_value(), startAtLogin);
  m_panel->showCallOffer(m_callOnOffer);
  m_panel->showAutoStop(m_autoStop->text());
  refreshSettings();
}

void TrayController::refreshSettings() {
  m_settings->setUnderWay(underWay());
  m_settings->setShortcut(m_shortcut->view());
  m_settings->refresh();
}

UnderWay TrayController::underWay() const {
  if (m_recording->isStarting()) return UnderWay::starting;
  if (std::holds_alternative<state::Recording>(m_state)) return UnderWay::recording;
  if (m_recording->isStopping()) return UnderWay::stopping;
  if (std::holds_alternative<state::Uploading>(m_state)) return UnderWay::uploading;
  return UnderWay::nothing;
}

void TrayController::refreshWaiting() {
  m_uploads->refreshWaiting(m_recording->busyFiles());
  m_panel->setWaitingRecordings(int(waitingRecordings().size()));
}

// ---- The panel and the tray ------------------------------------------------

void TrayController::wirePanel() {
  StatusPanel* panel = m_panel.get();
  connect(panel, &StatusPanel::startRequested, this, later(&TrayController::startRecordingWith));
  connect(panel, &StatusPanel::stopRequested, this, later(&TrayController::stopRecording));
  connect(panel, &StatusPanel::pauseRequested, this, &TrayController::pauseRecording);
  connect(panel, &StatusPanel::resumeRequested, this, &TrayController::resumeRecording);
  connect(panel, &StatusPanel::cancelRequested, this, later(&TrayController::cancelRecording));
  connect(panel, &StatusPanel::retryRequested, this, later(&TrayController::retryFailedUploadWith));
  connect(panel, &StatusPanel::newRecordingRequested, this, &TrayController::newRecording);
  connect(panel, &StatusPanel::recordCallRequested, this, [this] { later(&TrayController::recordCall)(m_callOnOffer); });
  connect(panel, &StatusPanel::callOfferDeclined, this, &TrayController::declineCall);
  connect(panel, &StatusPanel::keepRecordingRequested, this, &TrayController::keepRecording);
  connect(panel, &StatusPanel::cancelUploadRequested, this, &TrayController::cancelUpload);
  connect(panel, &StatusPanel::uploadWaitingRequested, this, &TrayController::uploadWaiting);
  connect(panel, &StatusPanel::discardWaitingRequested, this, &TrayController::discardWaiting);
  connect(panel, &StatusPanel::microphoneChosen, this,
          [this](const QString& name) { m_services.configLoader.saveMicrophoneChoice(name); });
  connect(panel, &StatusPanel::codeClicked, this, &TrayController::copyLinkCode);
  connect(panel, &StatusPanel::openLinkPageRequested, this, &TrayController::openLinkPage);
  connect(panel, &StatusPanel::newCodeRequested, this, [this] { later(&TrayController::startLinking)(defaultServerUrl()); });
  connect(panel, &StatusPanel::relinkRequested, this, &TrayController::relink);
  connect(panel, &StatusPanel::tryAgainRequested, this, &TrayController::tryAgain);
  connect(panel, &StatusPanel::startAtLoginToggled, this, &TrayController::setStartAtLogin);
  connect(panel, &StatusPanel::settingsRequested, this, &TrayController::openSettings);
  connect(panel, &StatusPanel::quitRequested, this, &TrayController::quitApplication);
  connect(panel, &StatusPanel::opened, this, &TrayController::panelOpened);
  connect(panel, &StatusPanel::closed, this, [this] { m_recording->setMetersShown(false); });
}

void TrayController::wireTrayItem() {
  connect(m_trayItem.get(), &TrayItem::toggleRecordingRequested, this, later(&TrayController::toggleRecording));
  connect(m_trayItem.get(), &TrayItem::quitRequested, this, &TrayController::quitApplication);
  // The tray menu calls what the panel's buttons call.
  TrayMenu* menu = m_trayItem->menu();
  connect(menu, &TrayMenu::startRequested, this, later(&TrayController::startRecording));
  connect(menu, &TrayMenu::stopRequested, this, later(&TrayController::stopRecording));
  connect(menu, &TrayMenu::pauseRequested, this, &TrayController::pauseRecording);
  connect(menu, &TrayMenu::resumeRequested, this, &TrayController::resumeRecording);
  connect(menu, &TrayMenu::showRequested, this, &TrayController::showPanel);
  connect(menu, &TrayMenu::retryUploadRequested, this, later(&TrayController::retryFailedUpload));
  connect(menu, &TrayMenu::uploadWaitingRequested, this, &TrayController::uploadWaiting);
  connect(menu, &TrayMenu::openRecordingsFolderRequested, this, &TrayController::openRecordingsFolder);
  connect(menu, &TrayMenu::openMeetingsPageRequested, this, &TrayController::openMeetingsPage);
  connect(menu, &TrayMenu::startAtLoginToggled, this, &TrayController::setStartAtLogin);
  connect(menu, &TrayMenu::settingsRequested, this, &TrayController::openSettings);
  connect(menu, &TrayMenu::quitRequested, this, &TrayController::quitApplication);
}

void TrayController::showPanel() {
  if (m_trayItem) m_trayItem->showPanel();
}

void TrayController::panelOpened() {
  m_recording->setMetersShown(true);
  if (std::holds_alternative<state::Ready>(m_state)) showMicrophones();
  m_orgDefaults->panelOpened();
}

// The "Microphone" menu: the inputs there are now, and the user's choice, kept
// in the state file from the moment it is made.
void TrayController::showMicrophones() {
  if (!m_services.audioPlatform) return;
  m_panel->setMicrophones(m_services.audioPlatform->microphones(), m_services.configLoader.loadMicrophoneChoice());
}

void TrayController::sendNotification(const QString& title, const QString& body, QList<NotificationAction> actions,
                                      NotificationKind kind) {
  m_services.notifier->send(title, body, std::move(actions), whileAlive(&TrayController::showPanel), kind);
}

void TrayController::openOrSayWhy(const QUrl& url, const QString& failure) {
  m_services.openUrl(url, [self = QPointer<TrayController>(this), url, failure](bool opened) {
    if (opened || !self) return;
    qCCritical(lcTray, "Could not open %s", VELTO_PRIVATE(url.toString()));
    self->sayCouldNotOpen(failure);
  });
}

void TrayController::sayCouldNotOpen(const QString& failure) {
  m_panel->showOpenFailure(failure);
  showPanel();  // the tray menu may have asked, with the panel closed
}

void TrayController::openMeetingsPage() {
  if (!m_config) return;
  const QUrl page(m_config->server);
  if (page.isValid()) openOrSayWhy(page, u"Couldn't open a browser. Open this address: "_s + page.toString());
}

// ---- Linking ---------------------------------------------------------------

void TrayController::wireLinking() {
  connect(m_linking, &LinkingFlow::unreachable, this,
          [this](const QString& message) { setState(state::NotConfigured{message, true}); });
  connect(m_linking, &LinkingFlow::codeIssued, this,
          [this](const QString& code, const QString& deviceID, TimePoint expiresAt) {
            setState(state::Linking{code, deviceID, expiresAt});
          });
  connect(m_linking, &LinkingFlow::secondsLeft, m_panel.get(), &StatusPanel::updateCountdown);
  connect(m_linking, &LinkingFlow::codeExpired, m_panel.get(), &StatusPanel::showCodeExpired);
  connect(m_linking, &LinkingFlow::failed, this, [this](const QString& message) {
    setState(state::NotConfigured{message, m_linking->hasUnsavedLink()});
  });
  connect(m_linking, &LinkingFlow::linked, this, [this](const QString& email) {
    setState(state::LinkSuccess{email});
    const bool shownForLinking = std::exchange(m_shownForLinking, false);
    if (shownForLinking) toldLinked();
    QTimer::singleShot(timing().linkSuccessPause, this, [this, shownForLinking] {
      if (shownForLinking) m_trayItem->dismissPanel();  // the tray icon is where Velto lives now
      initialise();
    });
  });
}

// Not linked at start: nothing says there is something to click in the tray
// yet, so the panel opens by itself, as a window, with the code.
void TrayController::showForLinking() {
  m_shownForLinking = true;
  m_panel->showAsWindow();
}

// The link page is in front: the window comes forward to say it worked, or,
// with a tray, a notification says where Velto is from now on.
void TrayController::toldLinked() {
  if (!m_trayItem->hasSystemTray()) return showPanel();
  sendNotification(u"Velto is linked"_s, u"Record your meetings from the Velto icon in the tray."_s);
}

bool TrayController::isPolling() const { return m_linking->isPolling(); }

void TrayController::startLinking(const QString& serverUrl) { m_linking->start(serverUrl); }

void TrayController::tryAgain() {
  const auto* notConfigured = std::get_if<state::NotConfigured>(&m_state);
  if (!notConfigured || !notConfigured->canTryAgain) return;
  // A link the service made but the disk did not take is saved again, not asked for anew.
  if (m_linking->hasUnsavedLink()) return m_linking->saveAgain();
  startLinking(defaultServerUrl());
}

void TrayController::relink() {
  // Nothing is left running without its panel: a recording still starting
  // starts first; one under way is completed and waits for the new link, as
  // does an upload in flight.
  if (m_recording->isStarting()) {
    m_relinkWhenStarted = true;
    return;
  }
  if (std::holds_alternative<state::Recording>(m_state)) {
    qCInfo(lcTray, "Unlinking while recording — the recording waits for the new link");
    m_recording->keepForLater([] {});
    setState(state::Ready{});
  }
  cancelUpload();
  m_uploads->holdUnlinkedForRelink();
  QFile::remove(m_services.configLoader.configFilePath());
  m_config.reset();
  later(&TrayController::startLinking)(defaultServerUrl());
}

void TrayController::unlink(UnlinkChoice choice) {
  if (choice == UnlinkChoice::afterTheUpload && isOneOf<state::Recording, state::Uploading>(m_state)) {
    qCInfo(lcTray, "Unlinking once the recording under way is uploaded");
    m_unlinkWhenUploaded = true;  // setState unlinks once the upload has an outcome
    stopRecording();
    return;
  }
  relink();
}

void TrayController::copyLinkCode() {
  const auto* linking = std::get_if<state::Linking>(&m_state);
  if (!linking) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(linking->code);
}

void TrayController::openLinkPage() {
  const auto* linking = std::get_if<state::Linking>(&m_state);
  if (!linking) return;
  const QUrl url(defaultServerUrl() + u"/link?code="_s + linking->code, QUrl::StrictMode);
  if (url.isValid()) openOrSayWhy(url, u"Couldn't open a browser. Open this address: "_s + url.toString());
}

// ---- Recording -------------------------------------------------------------

void TrayController::wireRecording() {
  connect(m_recording, &RecordingFlow::started, this, &TrayController::recordingStarted);
  connect(m_recording, &RecordingFlow::couldNotStart, this, &TrayController::recordingNotStarted);
  connect(m_recording, &RecordingFlow::underWayChanged, this, &TrayController::refreshSettings);
  connect(m_recording, &RecordingFlow::pauseChanged, this, &TrayController::pauseChanged);
  m_longPause.setSingleShot(true);
  connect(&m_longPause, &QTimer::timeout, this, &TrayController::askAboutLongPause);
  connect(m_recording, &RecordingFlow::ticked, this, [this](const AudioLevels& levels) {
    m_trayItem->showElapsed();
    m_panel->showLevels(levels);
    m_autoStop->heard(levels);
  });
  connect(m_recording, &RecordingFlow::finished, this, [this](const SavedRecording& recording) {
    recordingFinished(recording);
    tellStopOutcome(true);
  });
  connect(m_recording, &RecordingFlow::nothingRecorded, this, [this] {
    setState(state::Ready{});
    m_panel->showNotice(u"Nothing was recorded."_s);
    tellStopOutcome(false);
  });
  connect(m_recording, &RecordingFlow::writeFailed, this, &TrayController::recordingWriteFailed);
  // What the recorder warns of goes to the panel and a notification; the call
  // audio coming back after its loss is good news, told the same ways.
  connect(m_recording, &RecordingFlow::warning, this, [this](const QString& text) {
    const bool goodNews = text == AudioCapture::systemAudioBackNotice;
    m_panel->showNotice(text, goodNews ? StatusPanel::Notice::information : StatusPanel::Notice::error);
    if (goodNews) sendNotification(u"Recording"_s, text);
    else sendNotification(u"Recording Warning"_s, text, {}, NotificationKind::problem);
  });
}

void TrayController::toggleRecording() {
  if (std::holds_alternative<state::Recording>(m_state)) stopRecording();
  else if (isOneOf<state::Ready, state::Failed>(m_state)) startRecording();
}

void TrayController::pauseRecording() {
  if (std::holds_alternative<state::Recording>(m_state)) m_recording->pause();
}

void TrayController::resumeRecording() {
  if (std::holds_alternative<state::Recording>(m_state)) m_recording->resume();
}

bool TrayController::isPaused() const {
  return std::holds_alternative<state::Recording>(m_state) && m_recording->pausedAt().has_value();
}

void TrayController::pauseChanged() {
  const auto* recording = std::get_if<state::Recording>(&m_state);
  if (!recording) return;
  const bool paused = m_recording->pausedAt().has_value();
  m_autoStop->setPaused(paused);
  if (paused) m_longPause.start(timing().longPause);
  else m_longPause.stop();
  m_panel->askAboutLongPause(false);
  setState(state::Recording{recording->startedAt, recording->filePath, m_recording->pausedAt(),
                            m_recording->pausedBefore()});
}

// A pause nobody ended may be a meeting that is over: asked once, in the
// panel and a notification, never stopped without the user.
void TrayController::askAboutLongPause() {
  if (!isPaused()) return;
  qCInfo(lcTray, "Paused for an hour — asking whether to stop");
  m_panel->askAboutLongPause(true);
  sendNotification(u"Still Paused"_s, u"Velto has been paused for an hour. Stop and upload the recording?"_s,
                   {{u"stop-upload"_s, u"Stop & Upload"_s, whileAlive(&TrayController::stopRecording)},
                    {u"keep-paused"_s, u"Keep Paused"_s, [] {}}});
}

bool TrayController::recordingStartsOrStops() const { return m_recording->isStarting() || m_recording->isStopping(); }

void TrayController::startRecording() { startRecordingWith(m_panel->details()); }

void TrayController::startRecordingWith(const RecordingDetails& details) { startRecordingFor(details, {}); }

void TrayController::startRecordingThen(StartOutcome told) {
  m_startOutcomes.push_back(std::move(told));
  startRecording();
}

void TrayController::tellStartOutcome(const std::expected<void, QString>& started) {
  for (const StartOutcome& told : std::exchange(m_startOutcomes, {})) told(started);
}

// A failed upload never stands in the way of the next meeting: its recording
// waits (and shows among the waiting ones), and the new one gets a title of
// its own. A default title is taken now, not when the form appeared.
void TrayController::startRecordingFor(const RecordingDetails& details, const QString& callApplication) {
  qCInfo(lcTray, "Start Recording");
  if (!isOneOf<state::Ready, state::Failed>(m_state) || !m_config) {
    qCWarning(lcTray, "Start Recording ignored — not in the ready state");
    // A start already under way tells its outcome to everyone who asked.
    if (!m_recording->isStarting()) tellStartOutcome(std::unexpected(u"Velto is not ready to record"_s));
    return;
  }
  RecordingDetails next = details;
  if (std::holds_alternative<state::Failed>(m_state) || !m_panel->titleEdited()) {
    next.title = defaultTitle(QDateTime::currentDateTime());
    if (!callApplication.isEmpty()) next.title += u" · "_s + callApplication;
    m_panel->showDetails(next);
  }
  m_recording->start(next);
}

void TrayController::recordingStarted(TimePoint startedAt, const QString& filePath) {
  setState(state::Recording{startedAt, filePath});
  m_calls->recordingStarted();
  m_autoStop->recordingStarted();
  m_trayItem->dismissPanel();
  tellStartOutcome({});
  if (std::exchange(m_relinkWhenStarted, false)) relink();
}

// Back to the form, with the reason under Start Recording.
void TrayController::recordingNotStarted(const QString& reason) {
  setState(state::Ready{});
  const QString message = u"Failed to start recording: "_s + reason;
  m_panel->showNotice(message, StatusPanel::Notice::error);
  sendNotification(u"Recording Not Started"_s, message, {}, NotificationKind::problem);
  tellStartOutcome(std::unexpected(reason));
  if (std::exchange(m_relinkWhenStarted, false)) relink();
}

void TrayController::stopRecording() {
  if (!std::holds_alternative<state::Recording>(m_state)) return;
  m_recording->stop();
  setState(state::Uploading{});
}

void TrayController::stopRecordingThen(StopOutcome told) {
  if (!std::holds_alternative<state::Recording>(m_state)) return;
  m_stopOutcomes.push_back(std::move(told));
  stopRecording();
}

void TrayController::tellStopOutcome(bool uploading) {
  for (const StopOutcome& told : std::exchange(m_stopOutcomes, {})) told(uploading);
}

void TrayController::recordingFinished(const SavedRecording& recording) {
  // The upload was cancelled before it began: the recording waits.
  if (!std::holds_alternative<state::Uploading>(m_state)) (void)m_uploads->store().save(recording);
  else m_uploads->upload(recording);
}

void TrayController::cancelRecording() {
  if (!std::holds_alternative<state::Recording>(m_state)) return;
  m_recording->cancel();
  offerNewTitle();
  setState(state::Ready{});
}

// The disk filled up (or the folder went away) mid-meeting: told at once, and
// the recording waits for a retry.
void TrayController::recordingWriteFailed(const SavedRecording& recording) {
  setState(state::Failed{recording.message, recording.filePath, recording.startedAt, recording.title});
  sendNotification(u"Recording Stopped"_s, recording.message, {}, NotificationKind::problem);
}

void TrayController::offerNewTitle() {
  RecordingDetails next = m_panel->details();
  next.title = defaultTitle(QDateTime::currentDateTime());
  m_panel->showDetails(next);
}

// ---- Calls -----------------------------------------------------------------

void TrayController::wireCalls() {
  connect(m_calls, &CallFlow::callStarted, this, &TrayController::callStarted);
  connect(m_calls, &CallFlow::callsChanged, this, [this] {
    if (!m_callOnOffer.isEmpty() && !m_calls->calls().contains(m_callOnOffer)) withdrawCallOffer();
    if (!m_calls->calls().isEmpty()) m_autoStop->callBack();
  });
  connect(m_calls, &CallFlow::recordedCallsEnded, this, [this] {
    if (m_config && m_config->stopWhenCallEnds) m_autoStop->begin(AutoStop::Reason::callEnded);
  });
  connect(m_autoStop, &AutoStop::countdownStarted, this, [this](const QString& text) {
    m_panel->showAutoStop(text);
    sendNotification(u"Recording Will Stop"_s, text,
                     {{u"keep-recording"_s, u"Keep Recording"_s, whileAlive(&TrayController::keepRecording)}});
  });
  connect(m_autoStop, &AutoStop::counted, m_panel.get(), &StatusPanel::showAutoStop);
  connect(m_autoStop, &AutoStop::due, this, &TrayController::stopRecording);
}

QStringList TrayController::calls() const { return m_calls->calls(); }

// Nothing starts a recording without the user's click or the user's
// "Record automatically", and then the user is told.
void TrayController::callStarted(const QString& application) {
  if (!m_config || m_config->callDetection == CallDetection::off) return;
  if (!std::holds_alternative<state::Ready>(m_state) || m_recording->isStarting()) return;
  // One offer for a meeting held in two applications at once: the first's.
  if (!m_callOnOffer.isEmpty() || m_calls->calls().size() > 1) return;
  if (m_config->callDetection == CallDetection::record) {
    sendNotification(u"Recording "_s + application + u"'s call"_s,
                     u"Velto started recording when the call began. Stop it from "_s +
                         (m_trayItem->hasSystemTray() ? u"the tray icon."_s : u"the Velto window."_s));
    startRecordingFor(m_panel->details(), application);
    return;
  }
  m_callOnOffer = application;
  m_panel->showCallOffer(application);
  const QPointer<TrayController> self(this);
  sendNotification(u"Call detected"_s, application + u" is using the microphone. Record this meeting?"_s,
                   {{u"record"_s, u"Record"_s, [self, application] { if (self) self->recordCall(application); }},
                    {u"not-now"_s, u"Not now"_s, [self, application] {
                       if (self && self->m_callOnOffer == application) self->declineCall();
                     }}});
}

void TrayController::recordCall(const QString& application) {
  if (application.isEmpty() || m_callOnOffer != application) return;  // answered, or the call ended
  withdrawCallOffer();
  startRecordingFor(m_panel->details(), application);
}

void TrayController::declineCall() {
  if (m_callOnOffer.isEmpty()) return;
  // A call is offered when it starts, so this one is not offered again while it lasts.
  qCInfo(lcTray, "Not now: %s's call is not offered again", VELTO_TEXT(m_callOnOffer));
  withdrawCallOffer();
}

void TrayController::withdrawCallOffer() {
  m_callOnOffer.clear();
  m_panel->showCallOffer({});
}

void TrayController::keepRecording() { m_autoStop->keepRecording(); }

// ---- Uploads ---------------------------------------------------------------

void TrayController::wireUploads() {
  connect(m_uploads, &UploadQueue::nextStarted, this, [this] { setState(state::Uploading{}); });
  // A file read back off the main thread joins the waiting ones (or goes).
  connect(m_uploads, &UploadQueue::probed, this, [this] {
    refreshWaiting();
    updateUI();
    tellWaitingOnce();
  });
  connect(m_uploads, &UploadQueue::progress, this, [this](qint64 sent, qint64 total) {
    m_panel->setUploadProgress(sent, total);
    m_trayItem->showUploadProgress(sent, total);
  });
  connect(m_uploads, &UploadQueue::uploaded, this, &TrayController::uploadSucceeded);
  connect(m_uploads, &UploadQueue::failed, this, &TrayController::uploadFailed);
  connect(m_uploads, &UploadQueue::retryDue, this, [this] {
    m_retryDue = true;
    retryWhenSettled();
  });
}

// A retry never cuts into a recording or an upload: it waits for them to end.
void TrayController::retryWhenSettled() {
  if (!m_retryDue || !m_config || !isOneOf<state::Ready, state::Failed, state::UploadSuccess>(m_state)) return;
  m_retryDue = false;
  refreshWaiting();
  m_uploads->retryWaiting();
}

void TrayController::uploadSucceeded(const SavedRecording& recording) {
  m_toldFailed.erase(recording.filePath);
  offerNewTitle();
  setState(state::UploadSuccess{recording.title});
  sendNotification(u"Upload complete"_s, recording.title,
                   {{u"show"_s, u"Show"_s, whileAlive(&TrayController::showPanel)}});
  QTimer::singleShot(timing().uploadSuccessPause, this, [this] {
    if (!std::holds_alternative<state::UploadSuccess>(m_state)) return;
    m_trayItem->dismissPanel();
    setState(state::Ready{});
  });
}

void TrayController::uploadFailed(const SavedRecording& recording, const UploadFailure& failure) {
  // The form shows this recording's details, editable: Retry sends what it shows.
  m_panel->showDetails(recording.details(m_panel->details().microphone));
  QString message = recording.message;
  if (failure.retryIn) {
    const QString host = m_config ? QUrl(m_config->server).host() : QString();
    message = (failure.unreachable && !host.isEmpty() ? u"Couldn't reach "_s + host : recording.message) +
              u". Trying again in "_s + waitInWords(*failure.retryIn) + u"."_s;
  }
  setState(state::Failed{message, recording.filePath, recording.startedAt, recording.title, failure.unlinked,
                         failure.retryIn.has_value()});
  // Told once per recording, not at every try again, and not over the panel
  // the user is looking at, which says it already (a notification over it
  // may take its clicks). A window behind others or minimised is told.
  if (m_panel->isActiveWindow() || !m_toldFailed.insert(recording.filePath).second) return;
  // A refused key is refused again on a retry: only a re-link, in the panel, helps.
  QList<NotificationAction> actions;
  if (!failure.unlinked) actions.append({u"retry"_s, u"Retry"_s, whileAlive(&TrayController::retryFailedUpload)});
  const QString where = m_trayItem->hasSystemTray() ? u"the tray icon"_s : u"the Velto window"_s;
  const QString body = failure.unlinked ? u"This device was unlinked. Re-link it from "_s + where + u" to upload."_s
                       : failure.retryIn ? u"The recording is kept and will be uploaded when the service can be reached."_s
                                         : u"The recording is kept. Retry from "_s + where + u"."_s;
  sendNotification(u"Upload failed"_s, body, actions, NotificationKind::problem);
}

void TrayController::retryUpload(const QString& filePath, TimePoint startedAt, const QString& title) {
  setState(state::Uploading{});
  // The recording's own details: the same as the form's for the recording
  // just made, and the right ones for a recording that waited.
  SavedRecording recording =
      m_uploads->store().load(filePath).value_or(SavedRecording::of(filePath, startedAt, m_panel->details()));
  recording.filePath = filePath;
  recording.startedAt = startedAt;
  recording.title = title;
  m_uploads->upload(recording);
}

void TrayController::retryFailedUpload() { retryFailedUploadWith(m_panel->details()); }

// The form stays editable in the failed state, so what it shows now is what
// is sent (a title corrected after the failure).
void TrayController::retryFailedUploadWith(const RecordingDetails& details) {
  const auto* failed = std::get_if<state::Failed>(&m_state);
  if (!failed) return;
  const SavedRecording recording = SavedRecording::of(failed->filePath, failed->startedAt, details);
  setState(state::Uploading{});
  m_uploads->upload(recording);
}

void TrayController::newRecording() {
  offerNewTitle();  // a new meeting, not the failed one again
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
  if (!m_config) return 0;
  refreshWaiting();
  // Asked for during a recording or an upload: they go up once it is over.
  if (isOneOf<state::Recording, state::Uploading>(m_state)) {
    const int waiting = int(m_uploads->waiting().size());
    if (waiting > 0) m_retryDue = true;
    return waiting;
  }
  if (!isOneOf<state::Ready, state::Failed, state::UploadSuccess>(m_state)) return 0;
  return m_uploads->uploadWaiting();
}

void TrayController::discardWaiting() {
  if (!std::holds_alternative<state::Ready>(m_state)) return;
  m_uploads->discardWaiting();
  refreshWaiting();
}

// ---- Settings --------------------------------------------------------------

void TrayController::wireSettings() {
  connect(m_settings, &SettingsFlow::unlinkRequested, this, &TrayController::unlink);
  connect(m_settings, &SettingsFlow::startAtLoginRequested, this, &TrayController::setStartAtLogin);
  connect(m_settings, &SettingsFlow::recordingsFolderChanged, this, [this](const QString& oldFolder) {
    refreshWaiting();
    if (const auto count = int(waitingIn(oldFolder).size()); count > 0) m_settings->offerToMoveWaiting(count);
  });
  connect(m_settings, &SettingsFlow::moveWaitingRequested, this, &TrayController::moveWaiting);
  connect(m_settings, &SettingsFlow::couldNotOpen, this, &TrayController::sayCouldNotOpen);
}

// The waiting recordings in `folder` that nothing is using (being recorded,
// completed or uploaded).
QStringList TrayController::waitingIn(const QString& folder) const {
  const QStringList busy = m_recording->busyFiles() + m_uploads->busyFiles();
  QStringList found;
  for (const SavedRecording& recording : waitingRecordings()) {
    const QFileInfo file(recording.filePath);
    if (QDir(file.absolutePath()) == QDir(folder) && !busy.contains(recording.filePath)) found << recording.filePath;
  }
  return found;
}

// Those waiting in the folder just left go to the configured one; what could
// not be moved stays where it was, and still waits.
void TrayController::moveWaiting(const QString& oldFolder) {
  if (!m_config) return;
  const QString folder = recordingsDirectory(m_config->recordingsDir);
  const RecordingStore store = m_uploads->store();
  QStringList failures;
  for (const QString& path : waitingIn(oldFolder))
    if (const auto moved = store.move(path, folder); !moved) failures << moved.error().description();
  refreshWaiting();
  if (failures.isEmpty()) return;
  qCCritical(lcTray, "%s", VELTO_PRIVATE(failures.join(u"; "_s)));
  m_settings->showError(failures.join(u"\n"_s));
}

// ---- The desktop-wide shortcut ----------------------------------------------

// Pressed anywhere, it does what the panel's own key does.
void TrayController::wireShortcut() {
  connect(m_shortcut, &ShortcutFlow::toggleRequested, this, later(&TrayController::toggleRecording));
  connect(m_shortcut, &ShortcutFlow::changed, this, &TrayController::refreshSettings);
  connect(m_shortcut, &ShortcutFlow::failed, m_settings, &SettingsFlow::showError);
  connect(m_settings, &SettingsFlow::shortcutAddRequested, m_shortcut, &ShortcutFlow::add);
  connect(m_settings, &SettingsFlow::shortcutChangeRequested, m_shortcut, &ShortcutFlow::change);
  connect(m_settings, &SettingsFlow::shortcutRemoveRequested, m_shortcut, &ShortcutFlow::remove);
}

void TrayController::openSettings() { m_settings->openWindow(); }

SettingsWindow* TrayController::settingsWindow() const { return m_settings->window(); }

void TrayController::openConfigFile() { m_settings->openConfigFile(); }

void TrayController::openRecordingsFolder() { m_settings->openRecordingsFolder(); }

std::optional<bool> TrayController::startsAtLogin() const { return m_settings->startsAtLogin(); }

void TrayController::setStartAtLogin(bool on) {
  if (const auto changed = m_settings->setStartAtLogin(on); !changed)
    sendNotification(u"Start at Login"_s, changed.error(), {}, NotificationKind::problem);
  m_panel->setStartAtLogin(startsAtLogin());
}

RecordingSession* TrayController::session() const { return m_recording->session(); }

// ---- Quitting --------------------------------------------------------------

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
  if (choice == QuitChoice::keepRecording) return;
  if (!std::holds_alternative<state::Recording>(m_state)) return finishQuitting();  // it ended meanwhile
  if (choice == QuitChoice::stopAndUpload) {
    m_quitWhenUploaded = true;  // setState quits once the upload has an outcome
    stopRecording();
    return;
  }
  // Keep for later: the file is completed and waits for the next start.
  const QPointer<TrayController> self(this);
  m_recording->keepForLater([self] {
    if (self) self->finishQuitting();
  });
  setState(state::Ready{});
}

void TrayController::finishQuitting() {
  m_linking->stop();
  m_services.quit();
}

}  // namespace velto
