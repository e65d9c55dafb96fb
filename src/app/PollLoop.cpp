/*
 * Drives device-link polling. begin() arms a single-shot timer whose timeout calls poll(), which
 * checks the local deadline and asks the linker. The answer comes back to handle(), which either
 * re-arms the timer or ends the loop and emits exactly one signal. m_ended is the shared guard:
 * end() sets it, stops the timer and schedules deletion, and poll() and handle() return early once
 * it is set, so a late timeout or answer does nothing.
 */
#include "app/PollLoop.h"

#include "platform/Log.h"

#include <QUrl>

namespace velto {

PollLoop::PollLoop(DeviceLinker linker, QString deviceID, TimePoint expiresAt, QObject* parent)
    : QObject(parent),
      m_linker(std::move(linker)),
      m_deviceID(std::move(deviceID)),
      m_expiresAt(expiresAt),
      m_interval(timing().pollInterval) {
  // Single-shot, so the next poll is armed only once handle() has the previous answer, and
  // requests never overlap.
  m_wait.setSingleShot(true);
  connect(&m_wait, &QTimer::timeout, this, &PollLoop::poll);
}

void PollLoop::begin() {
  // The device id lets whoever holds it collect the access key: never logged.
  qCInfo(lcTray, "Poll loop started for device %s", VELTO_PRIVATE(m_deviceID));
  waitThenPoll();
}

void PollLoop::cancel() {
  if (m_ended) return;
  qCDebug(lcTray, "Poll loop cancelled");
  end();
}

void PollLoop::end() {
  m_ended = true;
  m_wait.stop();
  deleteLater();  // also aborts a poll in flight
}

void PollLoop::waitThenPoll() { m_wait.start(m_interval); }

void PollLoop::poll() {
  if (m_ended) return;
  // Checked before each request, so no request goes out once the local deadline has passed.
  if (std::chrono::system_clock::now() >= m_expiresAt) {
    qCInfo(lcTray, "Device code expired (local deadline reached)");
    end();
    Q_EMIT expiredLocally();
    return;
  }
  qCDebug(lcTray, "Polling %s%s%s", VELTO_TEXT(m_linker.serverUrl()), "/auth/device-poll/", VELTO_PRIVATE(m_deviceID));
  m_linker.pollDevice(m_deviceID, this, [this](DevicePollResult result) { handle(result); });
}

bool linkServerIsAcceptable(const QString& linkedOver, const QString& named) {
  // Only a link begun over https constrains the named server. Linked over http, any server passes;
  // linked over https, a named http server fails.
  if (QUrl(linkedOver).scheme() != QLatin1String("https")) return true;
  return QUrl(named).scheme() == QLatin1String("https");
}

void PollLoop::handle(const DevicePollResult& result) {
  if (m_ended) return;
  if (!result) {
    if (result.error().kind == DeviceLinkError::Kind::rateLimited) {
      // The slower interval stays through later errors until a pending answer resets it.
      m_interval = timing().rateLimitedPollInterval;
      qCDebug(lcTray, "Poll rate limited, backing off to %fs", std::chrono::duration<double>(m_interval).count());
    } else {
      qCWarning(lcTray, "Poll error (will retry): %s", VELTO_TEXT(result.error().description()));
    }
    waitThenPoll();
    return;
  }

  const DevicePollResponse& answer = *result;
  qCDebug(lcTray, "Poll response: %s", VELTO_TEXT(statusName(answer.status)));
  switch (answer.status) {
    case DevicePollStatus::pending:
      m_interval = timing().pollInterval;
      waitThenPoll();
      return;
    case DevicePollStatus::linked: {
      // Ended before the checks and either signal, so m_ended is already set when any connected
      // slot runs.
      end();
      // A blank key or e-mail would be saved, then refused as an invalid
      // configuration at every start: it is no credential at all.
      auto given = [](const std::optional<QString>& value) { return value && !value->trimmed().isEmpty(); };
      const bool complete = given(answer.licenseKey) && given(answer.email) && answer.server &&
                            linkServerIsAcceptable(m_linker.serverUrl(), *answer.server);
      if (!complete) {
        Q_EMIT invalidAnswer();
        return;
      }
      Q_EMIT linked(*answer.licenseKey, *answer.email, *answer.server);
      return;
    }
    case DevicePollStatus::expired:
      end();
      Q_EMIT expiredByService();
      return;
  }
}

}  // namespace velto
