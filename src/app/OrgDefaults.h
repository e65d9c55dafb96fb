#pragma once

#include "config/AppConfig.h"
#include "config/OrgSettings.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QNetworkAccessManager;

namespace velto {

// The organisation's defaults (visibility, confidentiality) and the user's
// teams for the recording form. Both are fetched at once and handed on when
// both have answered, and only while the form is ready: never in the middle
// of a recording or an upload (then at the next return to ready). What could
// not be loaded is asked for again on the schedule of an unreachable service,
// and when the panel opens (at most once a minute). Recording never waits for
// them. Main thread only.
class OrgDefaults : public QObject {
  Q_OBJECT

 public:
  explicit OrgDefaults(QNetworkAccessManager& network, QObject* parent = nullptr);

  // Fetches both from the service `config` names, dropping fetches under way.
  void fetch(const AppConfig& config);
  // The panel opened: what failed last time is asked for again, at most once a minute.
  void panelOpened();
  // Whether the form may take new defaults now; held ones are handed on once it may.
  void setFormReady(bool ready);

 Q_SIGNALS:
  // For the form; failed fetches give the built-in defaults and no teams.
  void arrived(const OrgSettings& settings, const QList<Team>& teams);

 private:
  void fetchBoth();
  void handOnWhenBothArrived();

  QNetworkAccessManager& m_network;
  std::optional<AppConfig> m_config;
  std::optional<OrgSettings> m_settings;
  std::optional<QList<Team>> m_teams;
  QObject* m_fetches = nullptr;  // the fetches' receiver; replaced by the next fetch
  bool m_formReady = false;
  bool m_held = false;    // they arrived while the form was busy
  bool m_failed = false;  // the last fetch of either gave nothing
  int m_attempts = 0;
  QPointer<QTimer> m_retry;
  QElapsedTimer m_lastFetch;
};

}  // namespace velto
