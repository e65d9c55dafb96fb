#pragma once

#include "app/PollLoop.h"
#include "config/Clock.h"
#include "config/ConfigLoader.h"
#include "config/LinkingState.h"
#include "service/DeviceLinker.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

class QNetworkAccessManager;

namespace velto {

// Links this device to an account: a code from the service, its countdown,
// the poll loop until the user confirms the code on the link page, and
// config.toml written from the answer. A service that cannot be reached is
// asked again by itself, after 5, 10, 20, 40 s, then every minute. Main
// thread only; the coordinator turns each signal into a state.
class LinkingFlow : public QObject {
  Q_OBJECT

 public:
  LinkingFlow(QNetworkAccessManager& network, ConfigLoader configLoader, QObject* parent = nullptr);

  // Asks `serverUrl` for a new code, dropping any link under way.
  void start(const QString& serverUrl);
  // Takes up a code an earlier start saved: its countdown and its poll loop.
  void resume(const LinkingState& saved);
  // Ends whatever is under way: a code request, a retry, the countdown, the poll loop.
  void stop();
  bool isPolling() const { return m_poll != nullptr; }
  // The service linked the device but config.toml could not be written: the
  // answer is kept here until it is, tried again every 10 s by itself.
  bool hasUnsavedLink() const { return m_unsaved.has_value(); }
  void saveAgain();

 Q_SIGNALS:
  // The service could not be reached ("Can't reach HOST. Check your
  // connection."); it is asked again by itself.
  void unreachable(const QString& message);
  // A code to show, saved so that a restart within its lifetime resumes it.
  void codeIssued(const QString& code, const QString& deviceID, TimePoint expiresAt);
  void secondsLeft(int seconds);
  void codeExpired();
  // The link cannot go on: an unusable answer, or config.toml not written
  // (then hasUnsavedLink(), and saving is tried again).
  void failed(const QString& message);
  // config.toml holds the new key.
  void linked(const QString& email);

 private:
  void pollUntilLinked(const LinkingState& link);
  void countdownTick(TimePoint expiresAt);
  void stopCountdown();
  void saveLink(const QString& licenseKey, const QString& email, const QString& server);
  void dropUnsavedLink();

  struct UnsavedLink {
    QString licenseKey;
    QString email;
    QString server;
  };

  QNetworkAccessManager& m_network;
  ConfigLoader m_configLoader;
  std::optional<DeviceLinker> m_linker;
  QPointer<QObject> m_codeRequest;  // the receiver of the code request; deleting it abandons the request
  QPointer<PollLoop> m_poll;
  QPointer<QTimer> m_countdown;
  QPointer<QTimer> m_retry;  // the next try to reach the service
  int m_unreachableAttempts = 0;
  std::optional<UnsavedLink> m_unsaved;
  QPointer<QTimer> m_saveRetry;
};

}  // namespace velto
