#pragma once

#include "config/AppConfig.h"
#include "config/ConfigLoader.h"
#include "platform/OpenOnDesktop.h"
#include "platform/StartAtLogin.h"
#include "ui/SettingsWindow.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace velto {

// The settings window and what it changes: each change written to
// config.toml at once, taking effect without a restart (or the window says
// why not); "Start at login"; the recordings folder and the configuration
// file opened on the desktop. Main thread only.
class SettingsFlow : public QObject {
  Q_OBJECT

 public:
  // `config` is the coordinator's own: a saved change applies to it, and
  // there is nothing to change while it is none. `openOnDesktop` opens a
  // URL with the desktop's application for it and says whether it could.
  SettingsFlow(ConfigLoader configLoader, std::optional<AppConfig>& config, std::shared_ptr<StartAtLogin> startAtLogin,
               DesktopOpener openOnDesktop, QObject* parent = nullptr);
  ~SettingsFlow() override;

  // The window, made the first time, brought to the front.
  void openWindow();
  // None until it is first opened.
  SettingsWindow* window() const { return m_window.get(); }
  // The window (once made) shows the configuration as it is now.
  void refresh();
  // `count` recordings wait in the folder just left: the window asks whether to move them.
  void offerToMoveWaiting(int count);
  // What went wrong, said in the window while it is open.
  void showError(const QString& message);
  // What the recorder is doing now, for Unlink; shown at the next refresh().
  void setUnderWay(UnderWay underWay) { m_underWay = underWay; }
  // The desktop-wide shortcut; shown at the next refresh().
  void setShortcut(ShortcutView shortcut) { m_shortcut = std::move(shortcut); }

  // Whether the session starts Velto; none where the build cannot make it.
  std::optional<bool> startsAtLogin() const;
  // Writes or removes the autostart entry; why not (logged) when it could not.
  std::expected<void, QString> setStartAtLogin(bool on);

  // config.toml in the desktop's editor (the template first, when there is none).
  void openConfigFile();
  // The recordings folder (made first when missing), from the tray menu: what
  // could not be opened is said on the panel.
  void openRecordingsFolder();

 Q_SIGNALS:
  void unlinkRequested(velto::UnlinkChoice choice);
  void startAtLoginRequested(bool on);
  // Recordings may wait in the old folder and the new one.
  void recordingsFolderChanged(const QString& oldFolder);
  // "Move" to offerToMoveWaiting(): those waiting in `oldFolder` go to the configured one.
  void moveWaitingRequested(const QString& oldFolder);
  // Nothing on the desktop could open it; `failure` names the address or
  // path to open by hand. Said in the window while it is open.
  void couldNotOpen(const QString& failure);
  void shortcutAddRequested();
  void shortcutChangeRequested();
  void shortcutRemoveRequested();

 private:
  QString recordingsFolder() const;
  // False when it could not be saved (the window says why).
  bool saveSetting(const QString& key, const std::optional<QString>& value, const std::function<void(AppConfig&)>& apply);
  // Opens the recordings folder (made when missing); `say` gets what to tell
  // when nothing could open it.
  void openRecordingsFolder(std::function<void(const QString& failure)> say);
  // Opens the local `path`; `say` gets `failure` when nothing could.
  void open(const QString& path, const QString& failure, std::function<void(const QString&)> say);
  void sayCouldNotOpen(const QString& failure);

  ConfigLoader m_configLoader;
  std::optional<AppConfig>& m_config;
  std::shared_ptr<StartAtLogin> m_startAtLogin;
  DesktopOpener m_openOnDesktop;
  std::unique_ptr<SettingsWindow> m_window;
  UnderWay m_underWay = UnderWay::nothing;
  ShortcutView m_shortcut;
  QString m_leftFolder;  // the folder just left, while the window offers to move what waits there
};

}  // namespace velto
