// Device linking as the coordinator sees it: each signal of the linking flow
// becomes a state or what the panel shows, and the panel's linking buttons.
#include "app/TrayController.h"

#include "app/LinkingFlow.h"
#include "app/UploadQueue.h"
#include "config/DefaultServer.h"
#include "config/Timing.h"
#include "ui/StatusPanel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

namespace velto {

// Each LinkingFlow signal becomes a state or a panel update; each call adds another set of
// connections, so a second call would handle every signal twice.
void TrayController::wireLinking() {
  connect(m_linking, &LinkingFlow::unreachable, this,
          [this](const QString& message) { setState(state::NotConfigured{message, true}); });
  connect(m_linking, &LinkingFlow::codeIssued, this, [this](const QString& code, const QString& deviceID, TimePoint expiresAt) {
    setState(state::Linking{code, deviceID, expiresAt});
  });
  connect(m_linking, &LinkingFlow::secondsLeft, this, [this](int seconds) { m_panel->updateCountdown(seconds); });
  connect(m_linking, &LinkingFlow::codeExpired, this, [this] { m_panel->showCodeExpired(); });
  connect(m_linking, &LinkingFlow::failed, this, [this](const QString& message) { setState(state::NotConfigured{message}); });
  connect(m_linking, &LinkingFlow::linked, this, [this](const QString& email) {
    setState(state::LinkSuccess{email});
    // The success state stays on screen for the pause before initialise() takes up the new config.
    QTimer::singleShot(timing().linkSuccessPause, this, [this] { initialise(); });
  });
}

bool TrayController::isPolling() const { return m_linking->isPolling(); }

void TrayController::startLinking(const QString& serverURL) { m_linking->start(serverURL); }

void TrayController::tryAgain() {
  const auto* notConfigured = std::get_if<state::NotConfigured>(&m_state);
  // Only a NotConfigured state that allows trying again starts a new link; every other state
  // ignores the button.
  if (!notConfigured || !notConfigured->canTryAgain) return;
  startLinking(defaultServerURL());
}

void TrayController::relink() {
  // Unlinked uploads are held before the config file and the loaded config go, so they are not
  // treated as belonging to no account.
  m_uploads->holdUnlinkedForRelink();
  QFile::remove(m_services.configLoader.configFilePath());
  m_config.reset();
  // Deferred to the event loop, so relink() returns before the new link begins.
  QTimer::singleShot(0, this, [this] { startLinking(defaultServerURL()); });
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
  // StrictMode makes a code with characters a URL cannot hold an invalid address, and then nothing
  // opens.
  const QUrl url(defaultServerURL() + QStringLiteral("/link?code=") + linking->code, QUrl::StrictMode);
  if (url.isValid()) openOrSayWhy(url, QStringLiteral("Couldn't open a browser. Open this address: ") + url.toString());
}

}  // namespace velto
