/*
 * Connects the settings window to config.toml, the coordinator and the desktop. The window is
 * built on first open and its signals are wired once; each setting the user changes goes through
 * saveSetting, which writes one key through the ConfigLoader and only then applies it to the
 * coordinator's shared AppConfig, then refreshes the window. Opening the recordings folder or the
 * configuration file goes through open, which hands a failure message to a chosen reporter only
 * while this flow still exists. Start at login is handled by an optional StartAtLogin that some
 * builds lack.
 */
#include "app/SettingsFlow.h"

#include <QPointer>

#include "config/PrivateFiles.h"
#include "config/RecordingsDirectory.h"
#include "platform/Log.h"
#include "ui/SettingsWindow.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace velto {

// `config` is held by reference for this flow's whole life, so the coordinator's optional must
// outlive it.
SettingsFlow::SettingsFlow(ConfigLoader configLoader, std::optional<AppConfig>& config,
                           std::shared_ptr<StartAtLogin> startAtLogin, DesktopOpener openOnDesktop,
                           QObject* parent)
    : QObject(parent),
      m_configLoader(std::move(configLoader)),
      m_config(config),
      m_startAtLogin(std::move(startAtLogin)),
      m_openOnDesktop(std::move(openOnDesktop)) {}

SettingsFlow::~SettingsFlow() = default;

void SettingsFlow::openWindow() {
  // The connections below are made only once, because the window is made once; later calls only
  // refresh it and bring it to the front.
  if (!m_window) {
    m_window = std::make_unique<SettingsWindow>();
    SettingsWindow* window = m_window.get();
    connect(window, &SettingsWindow::unlinkRequested, this, &SettingsFlow::unlinkRequested);
    connect(window, &SettingsWindow::keepRecordingsChanged, this, [this](bool on) {
      saveSetting(u"keep_recordings"_s, on ? u"true"_s : u"false"_s, [on](AppConfig& config) { config.keepRecordings = on; });
    });
    connect(window, &SettingsWindow::recordingsFolderChosen, this, [this](const QString& folder) {
      // Read before saving: once the new value is applied, recordingsFolder() already names the
      // new folder.
      const QString left = recordingsFolder();
      // When the save fails nothing is remembered or emitted; saveSetting has already shown the
      // reason.
      if (!saveSetting(u"recordings_dir"_s, folder, [folder](AppConfig& config) { config.recordingsDir = folder; }))
        return;
      // Kept so that a later "Move" from the window names the folder that was left, not the
      // current one.
      m_leftFolder = left;
      Q_EMIT recordingsFolderChanged(left);  // recordings waiting in the old folder still count
    });
    connect(window, &SettingsWindow::moveWaitingRequested, this, [this] { Q_EMIT moveWaitingRequested(m_leftFolder); });
    connect(window, &SettingsWindow::openRecordingsFolderRequested, this, [this] {
      // From the window, a failure is shown there, if the window still exists when the desktop
      // answers.
      openRecordingsFolder([this](const QString& failure) {
        if (m_window) m_window->showError(failure);
      });
    });
    connect(window, &SettingsWindow::startAtLoginChanged, this, &SettingsFlow::startAtLoginRequested);
    connect(window, &SettingsWindow::callDetectionChosen, this, [this](CallDetection detection) {
      // Any value other than record or off is written as "ask".
      const QString value = detection == CallDetection::record ? u"record"_s : detection == CallDetection::off ? u"off"_s : u"ask"_s;
      saveSetting(u"call_detection"_s, value, [detection](AppConfig& config) { config.callDetection = detection; });
    });
    connect(window, &SettingsWindow::echoCancellationChanged, this, [this](bool on) {
      saveSetting(u"echo_cancellation"_s, on ? u"true"_s : u"false"_s, [on](AppConfig& config) { config.echoCancellation = on; });
    });
    connect(window, &SettingsWindow::noiseSuppressionChanged, this, [this](bool on) {
      saveSetting(u"noise_suppression"_s, on ? u"true"_s : u"false"_s, [on](AppConfig& config) { config.noiseSuppression = on; });
    });
    connect(window, &SettingsWindow::stopWhenCallEndsChanged, this, [this](bool on) {
      saveSetting(u"stop_when_call_ends"_s, on ? u"true"_s : u"false"_s, [on](AppConfig& config) { config.stopWhenCallEnds = on; });
    });
    connect(window, &SettingsWindow::openConfigFileRequested, this, &SettingsFlow::openConfigFile);
    connect(window, &SettingsWindow::shortcutAddRequested, this, &SettingsFlow::shortcutAddRequested);
    connect(window, &SettingsWindow::shortcutChangeRequested, this, &SettingsFlow::shortcutChangeRequested);
    connect(window, &SettingsWindow::shortcutRemoveRequested, this, &SettingsFlow::shortcutRemoveRequested);
  }
  // Refreshed before showing, so a window reopened later shows the configuration, start at login
  // and shortcut as they are now.
  refresh();
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
  m_window->focusFirstSetting();
}

void SettingsFlow::refresh() {
  if (!m_window) return;
  SettingsView view;
  // With no configuration, the configuration fields keep the view's defaults; the folder still
  // resolves to the default one.
  if (m_config) {
    view.email = m_config->email;
    view.server = m_config->server;
    view.keepRecordings = m_config->keepRecordings;
    view.callDetection = m_config->callDetection;
    view.stopWhenCallEnds = m_config->stopWhenCallEnds;
    view.echoCancellation = m_config->echoCancellation;
    view.noiseSuppression = m_config->noiseSuppression;
  }
  view.recordingsFolder = recordingsFolder();
  view.startAtLogin = startsAtLogin();
  view.underWay = m_underWay;
  view.shortcut = m_shortcut;
  m_window->showSettings(view);
}

bool SettingsFlow::saveSetting(const QString& key, const std::optional<QString>& value,
                               const std::function<void(AppConfig&)>& apply) {
  // Nothing can be saved before a configuration is loaded; no error is shown then.
  if (!m_config) return false;
  const auto saved = m_configLoader.saveConfigValue(key, value);
  if (!saved) {
    qCCritical(lcTray, "Setting %s not saved: %s", VELTO_TEXT(key), VELTO_PRIVATE(saved.error().description()));
    // The in-memory configuration is untouched on failure, so this resets the window's controls to
    // the values still saved.
    refresh();  // back to what holds
    m_window->showError(saved.error().description());
    return false;
  }
  // Applied only after the file write succeeds, so the file and the in-memory configuration stay
  // in step.
  apply(*m_config);
  refresh();
  return true;
}

void SettingsFlow::offerToMoveWaiting(int count) {
  if (m_window) m_window->offerToMoveWaiting(count);
}

void SettingsFlow::showError(const QString& message) {
  if (m_window) m_window->showError(message);
}

std::optional<bool> SettingsFlow::startsAtLogin() const {
  // None tells the window that this build cannot manage autostart.
  if (!m_startAtLogin) return std::nullopt;
  return m_startAtLogin->isEnabled();
}

std::expected<void, QString> SettingsFlow::setStartAtLogin(bool on) {
  // Without a StartAtLogin the request succeeds and does nothing.
  if (!m_startAtLogin) return {};
  const QString program = QCoreApplication::applicationFilePath();
  // Enabling registers the path of the running program, so the entry starts this same executable.
  const auto changed = on ? m_startAtLogin->enable(program) : m_startAtLogin->disable();
  if (changed) qCInfo(lcTray, "Start at login turned %s", on ? "on" : "off");
  else qCCritical(lcTray, "Start at login could not be changed: %s", VELTO_PRIVATE(changed.error()));
  return changed;
}

void SettingsFlow::openConfigFile() {
  // A failure to write the template is ignored: the file is opened all the same.
  (void)m_configLoader.writeConfigTemplateIfMissing();
  const QString path = m_configLoader.configFilePath();
  open(path, u"Couldn't open the configuration file: "_s + path, [this](const QString& failure) { sayCouldNotOpen(failure); });
}

void SettingsFlow::openRecordingsFolder() {
  // From the tray menu, failures are emitted for the coordinator instead of being shown in the
  // window.
  openRecordingsFolder([this](const QString& failure) { Q_EMIT couldNotOpen(failure); });
}

void SettingsFlow::open(const QString& path, const QString& failure, std::function<void(const QString&)> say) {
  // The desktop may answer after this flow is gone; the QPointer keeps `say` from running then.
  m_openOnDesktop(QUrl::fromLocalFile(path), [self = QPointer<SettingsFlow>(this), failure, say = std::move(say)](bool opened) {
    if (!opened && self) say(failure);
  });
}

QString SettingsFlow::recordingsFolder() const {
  // With no configured folder, recordingsDirectory gives the default one.
  return recordingsDirectory(m_config ? m_config->recordingsDir : std::nullopt);
}

void SettingsFlow::openRecordingsFolder(std::function<void(const QString& failure)> say) {
  const QString folder = recordingsFolder();
  // Made when missing (0700, as the recorder makes it), so there is something to open.
  if (const auto made = ensurePrivateDirectory(folder, u"the recordings directory"_s); !made)
    qCWarning(lcTray, "%s", VELTO_PRIVATE(made.error().description()));
  // Opened even when making it failed; that failure is only logged.
  open(folder, u"Couldn't open the recordings folder: "_s + folder, std::move(say));
}

void SettingsFlow::sayCouldNotOpen(const QString& failure) {
  // Shown in the window only while it is visible; otherwise the coordinator is told, to say it on
  // the panel.
  if (m_window && m_window->isVisible()) m_window->showError(failure);
  else Q_EMIT couldNotOpen(failure);
}

}  // namespace velto
