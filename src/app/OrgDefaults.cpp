/*
 * Fetches the organisation's settings and the user's teams side by side and hands them on
 * together. fetch() stores the config and resets the attempt count; fetchBoth() clears both
 * results and replaces the fetches' receiver, and each callback fills its half, a failure with an
 * empty value. handOnWhenBothArrived() waits for both, schedules a retry after a failure, and
 * holds the result while the form is not ready.
 */
#include "app/OrgDefaults.h"

#include "app/RetryLater.h"
#include "config/Timing.h"
#include "platform/Log.h"
#include "service/OrgSettingsFetch.h"

namespace velto {

OrgDefaults::OrgDefaults(QNetworkAccessManager& network, QObject* parent) : QObject(parent), m_network(network) {}

void OrgDefaults::fetch(const AppConfig& config) {
  m_config = config;
  m_attempts = 0;
  fetchBoth();
}

void OrgDefaults::panelOpened() {
  // Only after a failure and at least the longest unreachable retry since the last fetch, so
  // opening the panel often fetches at most once per that span.
  if (m_failed && m_lastFetch.isValid() && m_lastFetch.elapsed() >= timing().unreachableRetryLongest.count()) fetchBoth();
}

void OrgDefaults::setFormReady(bool ready) {
  m_formReady = ready;
  // Held results go out once the form becomes ready.
  if (m_held && ready) handOnWhenBothArrived();
}

void OrgDefaults::fetchBoth() {
  if (!m_config) return;
  if (m_retry) m_retry->deleteLater();  // this may be its own timeout
  m_retry = nullptr;
  delete m_fetches;
  m_fetches = new QObject(this);
  m_settings.reset();
  m_held = false;
  m_teams.reset();
  m_failed = false;
  m_lastFetch.start();
  fetchOrgSettings(*m_config, m_network, m_fetches, [this](std::optional<OrgSettings> settings) {
    // OR-ed, so either fetch failing marks the whole round failed.
    m_failed |= !settings;
    m_settings = settings.value_or(OrgSettings{});
    handOnWhenBothArrived();
  });
  fetchTeams(*m_config, m_network, m_fetches, [this](std::optional<QList<Team>> teams) {
    m_failed |= !teams;
    m_teams = teams.value_or(QList<Team>{});
    handOnWhenBothArrived();
  });
}

void OrgDefaults::handOnWhenBothArrived() {
  if (!m_settings || !m_teams) return;
  // The retry check stops a second retry when held results are handed on later through
  // setFormReady().
  if (m_failed && !m_retry) m_retry = retryLater(*this, m_attempts, [this] { fetchBoth(); });
  if (!m_failed) m_attempts = 0;
  // Held until setFormReady(true) calls this again.
  m_held = !m_formReady;
  if (m_held) return;
  qCInfo(lcTray, "Org settings: visibility=%s confidentiality=%s teams=%lld", VELTO_TEXT(m_settings->defaultVisibility),
         VELTO_TEXT(m_settings->defaultConfidentiality), static_cast<long long>(m_teams->size()));
  Q_EMIT arrived(*m_settings, *m_teams);
}

}  // namespace velto
