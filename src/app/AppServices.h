#pragma once

#include "audio/AudioPlatform.h"
#include "config/ConfigLoader.h"
#include "platform/GlobalShortcut.h"
#include "platform/Notifications.h"
#include "platform/OpenOnDesktop.h"
#include "platform/StartAtLogin.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace velto {

// The answer to "Quit while recording?".
enum class QuitChoice { stopAndUpload, keepForLater, keepRecording };

// What the coordinator is given by the process (and by tests): the one network
// manager, the one configuration loader, the audio machine (which asks for
// any permission a recording needs), notifications, "Start at login" and the
// desktop-wide shortcut.
// Each defaults to the back end this build is made with.
struct AppServices {
  QNetworkAccessManager* network = nullptr;
  ConfigLoader configLoader;
  std::shared_ptr<AudioPlatform> audioPlatform;
  // Shared by every copy: it keeps the actions of the notifications it showed.
  std::shared_ptr<Notifier> notifier = makeDesktopNotifier();
  // Opens a URL (a web page or a local file) with the desktop's default
  // application, and says whether anything could.
  DesktopOpener openUrl = openOnDesktop;
  // Behind "Start at login"; none where the build cannot start with the session.
  std::shared_ptr<StartAtLogin> startAtLogin = makeStartAtLogin();
  // How the desktop binds the start-or-stop shortcut, asked once at start.
  std::function<void(QObject* context, const QString& program, FoundGlobalShortcut found)> findShortcut =
      ::velto::findGlobalShortcut;
  // Ends the program (tests count the calls instead).
  std::function<void()> quit = [] { QCoreApplication::quit(); };
  // Asks what to do with the recording in progress when the user quits.
  std::function<void(std::function<void(QuitChoice)>)> askQuitWhileRecording = [](auto answer) {
    answer(QuitChoice::keepForLater);
  };
};

}  // namespace velto
