// Device linking: the code on screen with its countdown, the poll loop, and
// what each answer does.
#include "app/PollLoop.h"
#include "app/TrayController.h"

#include "config/DefaultServer.h"
#include "platform/Log.h"
#include "ui/StatusPanel.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QUrl>

#include <climits>

namespace velto {

namespace {

// Now plus `seconds`, held at the clock's ends rather than overflowing.
TimePoint expiryAfter(qint64 seconds) {
  const TimePoint now = std::chrono::system_clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::max() - now).count();
  if (seconds >= room) return TimePoint::max();
  if (seconds < -room) return TimePoint::min();
  return now + std::chrono::seconds(seconds);
}

// The host, with its port when it is not the scheme's own: what a user
// recognises of the server address.
QString serverName(const QString& serverURL) {
  const QUrl url(serverURL);
  if (url.host().isEmpty()) return serverURL;
  const int standard = url.scheme() == QStringLiteral("https") ? 443 : 80;
  return url.port(standard) == standard ? url.host() : url.host() + u':' + QString::number(url.port());
}

}  // namespace

// The service was down or out of reach: ask again by itself, after 5, 10, 20,
// 40 s, then every minute, until it answers or the user does something else.
void TrayController::tryAgainLater(const QString& serverURL) {
  m_retryTimer = retryLater(m_unreachableAttempts, [this, serverURL] {
    if (std::holds_alternative<state::NotConfigured>(m_state)) startLinking(serverURL);
  });
}

QTimer* TrayController::retryLater(int& failures, std::function<void()> action) {
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, std::move(action));
  connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
  timer->start(unreachableRetryDelay(failures++));
  return timer;
}

void TrayController::tryAgain() {
  const auto* notConfigured = std::get_if<state::NotConfigured>(&m_state);
  if (!notConfigured || !notConfigured->canTryAgain) return;
  startLinking(defaultServerURL());
}

void TrayController::startLinking(const QString& serverURL) {
  stopLinking();
  m_linker.emplace(serverURL, *m_services.network);
  // The request's receiver: a newer link or stopLinking() abandons it.
  auto* request = new QObject(this);
  request->setObjectName(QStringLiteral("deviceCodeRequest"));
  m_linker->requestDeviceCode(request, [this, request, serverURL](DeviceCodeResult result) {
    request->deleteLater();
    if (!result) {
      qCCritical(lcTray, "Failed to request device code: %s", VELTO_TEXT(result.error().description()));
      setState(state::NotConfigured{QStringLiteral("Can't reach ") + serverName(serverURL) +
                                        QStringLiteral(". Check your connection."),
                                    true});
      tryAgainLater(serverURL);
      return;
    }
    m_unreachableAttempts = 0;
    const TimePoint expiresAt = expiryAfter(result->expiresIn);
    m_services.configLoader.saveLinkingState({result->deviceID, result->code, expiresAt, serverURL});
    enterLinking(result->deviceID, result->code, expiresAt, serverURL);
  });
}

void TrayController::enterLinking(const QString& deviceID, const QString& code, TimePoint expiresAt,
                                  const QString& serverURL) {
  setState(state::Linking{code, deviceID, expiresAt});

  m_countdownTimer = new QTimer(this);
  const QPointer<TrayController> self(this);
  connect(m_countdownTimer, &QTimer::timeout, this, [self, expiresAt] {
    if (self) self->countdownTick(expiresAt);
  });
  m_countdownTimer->start(timing().countdownTick);
  countdownTick(expiresAt);  // show the time left at once, not a second later

  if (!m_linker) m_linker.emplace(serverURL, *m_services.network);
  m_pollTask = new PollLoop(*this, *m_linker, deviceID, expiresAt);
  m_pollTask->begin();
}

void TrayController::countdownTick(TimePoint expiresAt) {
  if (!std::holds_alternative<state::Linking>(m_state)) return;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(expiresAt - std::chrono::system_clock::now()).count();
  if (left < 1) m_panel->showCodeExpired();
  else m_panel->updateCountdown(int(std::min<long long>(left, INT_MAX)));
}

void TrayController::stopLinking() {
  if (m_retryTimer) m_retryTimer->deleteLater();  // this may be its own timeout
  m_retryTimer = nullptr;
  if (m_pollTask) m_pollTask->cancel();
  m_pollTask = nullptr;
  if (m_countdownTimer) m_countdownTimer->deleteLater();
  m_countdownTimer = nullptr;
  m_linker.reset();
  for (QObject* request : findChildren<QObject*>(QStringLiteral("deviceCodeRequest"), Qt::FindDirectChildrenOnly))
    delete request;
}

void TrayController::codeExpiredLocally() {
  m_services.configLoader.clearLinkingState();
  m_panel->showCodeExpired();
  if (m_countdownTimer) m_countdownTimer->deleteLater();
  m_countdownTimer = nullptr;
}

void TrayController::codeExpiredByService() {
  // The saved link stays: a restart within its lifetime shows the expiry again.
  if (m_countdownTimer) m_countdownTimer->deleteLater();
  m_countdownTimer = nullptr;
  m_panel->showCodeExpired();
}

void TrayController::handleLinkSuccess(const QString& licenseKey, const QString& email, const QString& server) {
  stopLinking();
  m_services.configLoader.clearLinkingState();
  const auto saved = m_services.configLoader.saveLinkedConfig(licenseKey, email, server);
  if (!saved) {
    qCCritical(lcTray, "Failed to save config after linking: %s", VELTO_TEXT(saved.error().description()));
    setState(state::NotConfigured{QStringLiteral("Failed to save config: ") + saved.error().description()});
    return;
  }
  setState(state::LinkSuccess{email});
  QTimer::singleShot(timing().linkSuccessPause, this, [this] { initialise(); });
}

void TrayController::relink() {
  // The recordings the service refused as unlinked go up once the device is linked again.
  for (const SavedRecording& waiting : m_waiting)
    if (waiting.status == SavedRecording::Status::failed && waiting.message == unlinkedUploadMessage)
      m_awaitingRelink << waiting;
  QFile::remove(m_services.configLoader.configFilePath());
  m_config.reset();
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
  const QUrl url(defaultServerURL() + QStringLiteral("/link?code=") + linking->code, QUrl::StrictMode);
  if (url.isValid()) openOrSayWhy(url, QStringLiteral("Couldn't open a browser. Open this address: ") + url.toString());
}

}  // namespace velto
