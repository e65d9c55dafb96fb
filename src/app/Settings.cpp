// The settings window: what it shows, and each change written to config.toml
// at once, taking effect without a restart.
#include "app/TrayController.h"

#include "config/PrivateFiles.h"
#include "config/RecordingsDirectory.h"
#include "platform/Log.h"
#include "ui/SettingsWindow.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace velto {

void TrayController::openSettings() {
  if (!m_settings) {
    m_settings = std::make_unique<SettingsWindow>();
    SettingsWindow& window = *m_settings;
    window.onUnlink = whileAlive(&TrayController::relink);
    window.onKeepRecordingsChanged = [self = QPointer(this)](bool on) {
      if (self)
        self->saveSetting(u"keep_recordings"_s, on ? u"true"_s : u"false"_s,
                          [on](AppConfig& config) { config.keepRecordings = on; });
    };
    window.onRecordingsFolderChosen = [self = QPointer(this)](const QString& folder) {
      if (!self) return;
      self->saveSetting(u"recordings_dir"_s, folder, [folder](AppConfig& config) { config.recordingsDir = folder; });
      self->refreshWaiting();  // recordings waiting in the old folder still count
    };
    window.onOpenRecordingsFolder = [self = QPointer(this)] {
      if (!self) return;
      if (const auto failure = self->openRecordingsFolderOnDesktop()) self->m_settings->showError(*failure);
    };
    window.onStartAtLoginChanged = [self = QPointer(this)](bool on) {
      if (self) self->setStartAtLogin(on);
    };
    window.onOpenConfigFile = whileAlive(&TrayController::openConfigFile);
  }
  refreshSettings();
  m_settings->show();
  m_settings->raise();
  m_settings->activateWindow();
}

void TrayController::refreshSettings() {
  if (!m_settings) return;
  SettingsView view;
  if (m_config) {
    view.email = m_config->email;
    view.server = m_config->server;
    view.keepRecordings = m_config->keepRecordings;
  }
  view.recordingsFolder = recordingsFolder();
  view.startAtLogin = startsAtLogin();
  m_settings->showSettings(view);
}

void TrayController::saveSetting(const QString& key, const std::optional<QString>& value,
                                 std::function<void(AppConfig&)> apply) {
  if (!m_config) return;
  const auto saved = m_services.configLoader.saveConfigValue(key, value);
  if (!saved) {
    qCCritical(lcTray, "Setting %s not saved: %s", VELTO_TEXT(key), VELTO_PRIVATE(saved.error().description()));
    refreshSettings();  // back to what holds
    m_settings->showError(saved.error().description());
    return;
  }
  apply(*m_config);
  refreshSettings();
}

void TrayController::openConfigFile() {
  // A failure to write the template is ignored: the file is opened all the same.
  (void)m_services.configLoader.writeConfigTemplateIfMissing();
  const QString path = m_services.configLoader.configFilePath();
  if (openOnDesktop(QUrl::fromLocalFile(path))) return;
  const QString failure = u"Couldn't open the configuration file: "_s + path;
  // The settings window asks for it; said there while it is open.
  if (m_settings && m_settings->isVisible()) m_settings->showError(failure);
  else sayCouldNotOpen(failure);
}

QString TrayController::recordingsFolder() const {
  return recordingsDirectory(m_config ? m_config->recordingsDir : std::nullopt);
}

std::optional<QString> TrayController::openRecordingsFolderOnDesktop() {
  const QString folder = recordingsFolder();
  // Made when missing (0700, as the recorder makes it), so there is something to open.
  if (const auto made = ensurePrivateDirectory(folder, u"the recordings directory"_s); !made)
    qCWarning(lcTray, "%s", VELTO_PRIVATE(made.error().description()));
  if (openOnDesktop(QUrl::fromLocalFile(folder))) return std::nullopt;
  return u"Couldn't open the recordings folder: "_s + folder;
}

void TrayController::openRecordingsFolder() {
  if (const auto failure = openRecordingsFolderOnDesktop()) sayCouldNotOpen(*failure);
}

}  // namespace velto
