// The settings as the coordinator sees them: the settings flow's signals and
// "Start at login", which the panel and the tray menu change too.
#include "app/TrayController.h"

#include "app/SettingsFlow.h"
#include "ui/StatusPanel.h"

using namespace Qt::StringLiterals;

namespace velto {

void TrayController::wireSettings() {
  connect(m_settings, &SettingsFlow::unlinkRequested, this, &TrayController::relink);
  connect(m_settings, &SettingsFlow::startAtLoginRequested, this, &TrayController::setStartAtLogin);
  connect(m_settings, &SettingsFlow::recordingsFolderChanged, this, &TrayController::refreshWaiting);
  connect(m_settings, &SettingsFlow::couldNotOpen, this, &TrayController::sayCouldNotOpen);
}

void TrayController::openSettings() { m_settings->openWindow(); }

SettingsWindow* TrayController::settingsWindow() const { return m_settings->window(); }

void TrayController::openConfigFile() { m_settings->openConfigFile(); }

void TrayController::openRecordingsFolder() { m_settings->openRecordingsFolder(); }

std::optional<bool> TrayController::startsAtLogin() const { return m_settings->startsAtLogin(); }

void TrayController::setStartAtLogin(bool on) {
  if (const auto changed = m_settings->setStartAtLogin(on); !changed) sendNotification(u"Start at Login"_s, changed.error());
  m_panel->setStartAtLogin(startsAtLogin());
}

}  // namespace velto
