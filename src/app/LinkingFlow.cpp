#include "app/LinkingFlow.h"

#include "app/PollLoop.h"
#include "app/RetryLater.h"
#include "config/Timing.h"
#include "platform/Log.h"

#include <QUrl>

#include <climits>
#include <utility>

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
QString serverName(const QString& serverUrl) {
  const QUrl url(serverUrl);
  if (url.host().isEmpty()) return serverUrl;
  const int standard = url.scheme() == QStringLiteral("https") ? 443 : 80;
  return url.port(standard) == standard ? url.host() : url.host() + u':' + QString::number(url.port());
}

}  // namespace

LinkingFlow::LinkingFlow(QNetworkAccessManager& network, ConfigLoader configLoader, QObject* parent)
    : QObject(parent), m_network(network), m_configLoader(std::move(configLoader)) {}

void LinkingFlow::start(const QString& serverUrl) {
  dropUnsavedLink();
  stop();
  m_linker.emplace(serverUrl, m_network);
  m_codeRequest = new QObject(this);
  QObject* request = m_codeRequest;
  m_linker->requestDeviceCode(request, [this, request, serverUrl](DeviceCodeResult result) {
    request->deleteLater();
    if (!result) {
      qCWarning(lcTray, "Failed to request device code: %s", VELTO_TEXT(result.error().description()));
      Q_EMIT unreachable(QStringLiteral("Can't reach ") + serverName(serverUrl) + QStringLiteral(". Check your connection."));
      m_retry = retryLater(*this, m_unreachableAttempts, [this, serverUrl] { start(serverUrl); });
      return;
    }
    m_unreachableAttempts = 0;
    const LinkingState link{result->deviceID, result->code, expiryAfter(result->expiresIn), serverUrl};
    m_configLoader.saveLinkingState(link);
    pollUntilLinked(link);
  });
}

void LinkingFlow::resume(const LinkingState& saved) {
  stop();
  m_linker.emplace(saved.serverUrl, m_network);
  pollUntilLinked(saved);
}

void LinkingFlow::pollUntilLinked(const LinkingState& link) {
  Q_EMIT codeIssued(link.code, link.deviceID, link.expiresAt);

  m_countdown = new QTimer(this);
  connect(m_countdown, &QTimer::timeout, this, [this, expiresAt = link.expiresAt] { countdownTick(expiresAt); });
  m_countdown->start(timing().countdownTick);
  countdownTick(link.expiresAt);  // show the time left at once, not a second later

  m_poll = new PollLoop(*m_linker, link.deviceID, link.expiresAt, this);
  connect(m_poll, &PollLoop::linked, this, &LinkingFlow::saveLink);
  connect(m_poll, &PollLoop::invalidAnswer, this, [this] {
    stopCountdown();
    Q_EMIT failed(QStringLiteral("Invalid linking response from server"));
  });
  connect(m_poll, &PollLoop::expiredLocally, this, [this] {
    m_configLoader.clearLinkingState();
    stopCountdown();
    Q_EMIT codeExpired();
  });
  // The saved link stays: a restart within its lifetime shows the expiry again.
  connect(m_poll, &PollLoop::expiredByService, this, [this] {
    stopCountdown();
    Q_EMIT codeExpired();
  });
  m_poll->begin();
}

void LinkingFlow::countdownTick(TimePoint expiresAt) {
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(expiresAt - std::chrono::system_clock::now()).count();
  if (left < 1) Q_EMIT codeExpired();
  else Q_EMIT secondsLeft(int(std::min<long long>(left, INT_MAX)));
}

void LinkingFlow::stopCountdown() {
  if (m_countdown) m_countdown->deleteLater();
  m_countdown = nullptr;
}

void LinkingFlow::stop() {
  if (m_retry) m_retry->deleteLater();  // this may be its own timeout
  m_retry = nullptr;
  if (m_poll) m_poll->cancel();
  m_poll = nullptr;
  stopCountdown();
  delete m_codeRequest;  // abandons a code request in flight
  m_linker.reset();
}

void LinkingFlow::saveLink(const QString& licenseKey, const QString& email, const QString& server) {
  stop();
  m_configLoader.clearLinkingState();
  const auto saved = m_configLoader.saveLinkedConfig(licenseKey, email, server);
  if (!saved) {
    // The key the service issued is good: kept until the folder takes it
    // (a full or read-only disk comes back), never asked for again. Told
    // once, not at every try.
    const bool told = m_unsaved.has_value();
    m_unsaved = UnsavedLink{licenseKey, email, server};
    if (told) return;
    qCCritical(lcTray, "Failed to save config after linking: %s", VELTO_TEXT(saved.error().description()));
    if (!m_saveRetry) {
      m_saveRetry = new QTimer(this);
      connect(m_saveRetry, &QTimer::timeout, this, [this] {
        if (!m_unsaved) return;
        const UnsavedLink link = *m_unsaved;  // a copy: saving it drops the kept one
        saveLink(link.licenseKey, link.email, link.server);
      });
    }
    m_saveRetry->start(timing().linkSaveRetry);
    Q_EMIT failed(QStringLiteral("Failed to save config: ") + saved.error().description());
    return;
  }
  dropUnsavedLink();
  Q_EMIT linked(email);
}

// Asked for by hand ("Try Again"): a failure is told again.
void LinkingFlow::saveAgain() {
  if (!m_unsaved) return;
  const UnsavedLink link = *std::exchange(m_unsaved, std::nullopt);
  saveLink(link.licenseKey, link.email, link.server);
}

void LinkingFlow::dropUnsavedLink() {
  m_unsaved.reset();
  if (m_saveRetry) m_saveRetry->deleteLater();
  m_saveRetry = nullptr;
}

}  // namespace velto
