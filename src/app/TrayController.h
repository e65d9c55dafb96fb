#pragma once

#include "app/AppServices.h"
#include "app/PollLoop.h"
#include "config/AppState.h"
#include "config/OrgSettings.h"
#include "service/DeviceLinker.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace velto {

class RecordingSession;
class StatusPanel;
class TrayItem;

// The coordinator: owns the application state and reacts to every click and
// every result. Main thread only. Every change of state goes through setState(),
// which refreshes the tray icon and the panel at once.
class TrayController : public QObject {
 public:
  explicit TrayController(AppServices services, QObject* parent = nullptr);
  ~TrayController() override;

  // Builds the tray item and the panel, wires the panel's callbacks and starts
  // initialise() from the event loop.
  void start();
  // Decides where the program begins: a resumed link, a new link, or ready.
  void initialise();
  void openSettings();
  // Writes or removes the autostart entry; a failure is told and undone on the panel.
  void setStartAtLogin(bool on);
  void quitApplication();

  // Device linking.
  void startLinking(const QString& serverURL);
  void enterLinking(const QString& deviceID, const QString& code, TimePoint expiresAt, const QString& serverURL);
  void stopLinking();
  void handleLinkSuccess(const QString& licenseKey, const QString& email, const QString& server);
  void relink();
  void copyLinkCode();
  void openLinkPage();

  // Recording.
  void startRecording();
  void stopRecording();
  void cancelRecording();
  void toggleRecording();

  // Upload outcome.
  void retryUpload(const QString& fileURL, TimePoint startedAt, const QString& title);
  // Retries the upload the failed state holds; nothing in any other state.
  void retryFailedUpload();
  void newRecording();

  const AppState& state() const { return m_state; }
  const std::optional<AppConfig>& config() const { return m_config; }
  const QString& currentTitle() const { return m_currentTitle; }
  const QString& currentSpeakers() const { return m_currentSpeakers; }
  StatusPanel* panel() const { return m_panel.get(); }
  TrayItem* trayItem() const { return m_trayItem.get(); }
  RecordingSession* session() const { return m_session.get(); }
  bool isPolling() const { return m_pollTask != nullptr; }

 private:
  friend class PollLoop;

  void setState(AppState state);
  void updateUI();
  void sendNotification(const QString& title, const QString& body);
  void applyOrgDefaultsWhenBothArrived();

  void countdownTick(TimePoint expiresAt);
  void codeExpiredLocally();
  void codeExpiredByService();

  void continueStartRecording();
  void beginRecording();
  void durationTick();
  // Leaves `recording` and hands the finished session to `then` once its file is complete.
  void endRecording(std::function<void(const state::Recording&, std::optional<std::uint64_t> samplesWritten)> then);
  void recordingWriteFailed(const QString& reason);
  void performUpload(const QString& fileURL, const QString& title, const QString& speakers, TimePoint startedAt,
                     const std::optional<QString>& visibility, const std::optional<QString>& confidentiality,
                     const std::optional<QString>& teamID);

  AppServices m_services;
  std::unique_ptr<StatusPanel> m_panel;
  std::unique_ptr<TrayItem> m_trayItem;  // declared after the panel it refers to
  AppState m_state = initialAppState();
  std::optional<AppConfig> m_config;
  std::unique_ptr<RecordingSession> m_session;
  QPointer<QTimer> m_durationTimer;
  QString m_currentSpeakers;
  QString m_currentTitle;
  std::optional<QString> m_currentVisibility;
  std::optional<QString> m_currentConfidentiality;
  std::optional<QString> m_currentTeamID;
  std::optional<DeviceLinker> m_linker;
  QPointer<PollLoop> m_pollTask;
  QPointer<QTimer> m_countdownTimer;

  // The two start-up fetches, applied once both have answered.
  std::optional<OrgSettings> m_fetchedOrgSettings;
  std::optional<QList<Team>> m_fetchedTeams;
  QObject* m_startupFetches = nullptr;  // the fetches' receiver; replaced when start-up runs again
};

}  // namespace velto
