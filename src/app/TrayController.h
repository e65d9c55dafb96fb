#pragma once

#include "app/AppServices.h"
#include "app/RecordingStore.h"
#include "config/AppState.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace velto {

class LinkingFlow;
class OrgDefaults;
class SettingsFlow;
class UploadQueue;
class RecordingSession;
class SettingsWindow;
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
  // The settings window, brought to the front.
  void openSettings();
  // config.toml in the desktop's editor (the template first, when there is none).
  void openConfigFile();
  void openRecordingsFolder();
  // The service's own pages, where the uploaded meetings are.
  void openMeetingsPage();
  // Shows the panel and brings it to the front (never closes it).
  void showPanel();
  // Writes or removes the autostart entry; a failure is told and undone on the panel.
  void setStartAtLogin(bool on);
  // Whether the session starts Velto; none where the build cannot make it.
  std::optional<bool> startsAtLogin() const;
  // Quits; while recording it first asks what becomes of the recording.
  void quitApplication();

  // Device linking.
  void startLinking(const QString& serverURL);
  // Forgets the account and links again; what the service refused as
  // unlinked goes up once the device is linked.
  void relink();
  // "Try Again" while the service could not be reached.
  void tryAgain();
  void copyLinkCode();
  void openLinkPage();

  // Recording.
  void startRecording();
  void stopRecording();
  void cancelRecording();
  void toggleRecording();

  // Upload outcome.
  void retryUpload(const QString& filePath, TimePoint startedAt, const QString& title);
  // Retries the upload the failed state holds with the details the form shows
  // now (editable after a failure); nothing in any other state.
  void retryFailedUpload();
  void newRecording();
  // Stops the upload in flight; the recording waits, and the form is back.
  void cancelUpload();

  // Recordings not on the service yet (failed uploads, stopped before an
  // upload, left by a quit or a crash), as of the last change of state.
  const QList<SavedRecording>& waitingRecordings() const;
  // Uploads every waiting recording, one after the other, each with its own
  // details; returns how many (none while recording or uploading).
  int uploadWaiting();
  // Deletes every waiting recording (the panel asked first); only when ready.
  void discardWaiting();

  const AppState& state() const { return m_state; }
  const std::optional<AppConfig>& config() const { return m_config; }
  const QString& currentTitle() const { return m_currentTitle; }
  const QString& currentSpeakers() const { return m_currentSpeakers; }
  StatusPanel* panel() const { return m_panel.get(); }
  TrayItem* trayItem() const { return m_trayItem.get(); }
  SettingsWindow* settingsWindow() const;
  RecordingSession* session() const { return m_session.get(); }
  bool isPolling() const;

 private:
  // The linking flow's signals, each a state or what the panel shows.
  void wireLinking();
  // The upload queue's outcomes, each a state, a notification and the form.
  void wireUploads();
  // The settings flow's signals.
  void wireSettings();
  void uploadSucceeded(const SavedRecording& recording);
  void uploadFailed(const SavedRecording& recording, bool unlinked);
  void setState(AppState state);
  void updateUI();
  // A click on the notification shows the panel; `actions` are its buttons
  // where the notification server shows them.
  void sendNotification(const QString& title, const QString& body, QList<NotificationAction> actions = {});
  // Opens `url`; when nothing on the desktop can, the panel shows `failure`
  // (which names the address or path to open by hand).
  void openOrSayWhy(const QUrl& url, const QString& failure);
  // Opens `url` with the desktop's application for it; false (logged) when none could.
  bool openOnDesktop(const QUrl& url);
  // The panel shows `failure` (opened for it).
  void sayCouldNotOpen(const QString& failure);
  // `operation` on this coordinator while it lives; nothing once it is gone.
  template <typename Result>
  std::function<void()> whileAlive(Result (TrayController::*operation)()) {
    return [self = QPointer<TrayController>(this), operation] {
      if (self) (self.data()->*operation)();
    };
  }
  void panelOpened();
  void showMicrophones();
  void microphoneChosen();
  void enterReady();


  void quitWhileRecording(QuitChoice choice);
  void finishQuitting();
  RecordingStore recordingStore() const;
  void refreshWaiting();

  // The title, speakers and menus as the form shows them become the current ones.
  void takeDetailsFromForm();
  void continueStartRecording();
  void beginRecording();
  void durationTick();
  // Leaves `recording` and hands the finished session to `then` once its file is complete.
  void endRecording(std::function<void(const state::Recording&, std::optional<std::uint64_t> samplesHeard)> then);
  void recordingWriteFailed(const QString& reason);
  SavedRecording currentRecording(const QString& filePath, TimePoint startedAt) const;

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
  LinkingFlow* m_linking;
  OrgDefaults* m_orgDefaults;
  UploadQueue* m_uploads;
  SettingsFlow* m_settings;

  QStringList m_closingFiles;              // stopped, their recorder still finishing
  bool m_toldWaiting = false;              // the start-up notification went out
  bool m_quitWhenUploaded = false;         // "Stop & Upload" from the quit question
};

}  // namespace velto
