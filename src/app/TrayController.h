#pragma once

#include "app/AppServices.h"
#include "app/RecordingStore.h"
#include "app/UploadQueue.h"
#include "config/AppState.h"
#include "config/RecordingDetails.h"
#include "ui/SettingsWindow.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velto {

class AutoStop;
class CallFlow;
class LinkingFlow;
class OrgDefaults;
class RecordingFlow;
class RecordingSession;
class SettingsFlow;
class ShortcutFlow;
class StatusPanel;
class TrayItem;
class UploadQueue;

// The coordinator: owns the application state and the flows, and wires each
// flow's outcome to a state and each click to a flow. Main thread only. Every
// change of state goes through setState(), which refreshes the tray icon, the
// tray menu and the panel at once.
//
// The flows: LinkingFlow (a device code until the device is linked),
// RecordingFlow (one recording, from the button to its file), UploadQueue
// (uploads and the recordings that wait), OrgDefaults (the organisation's
// defaults and teams for the form), SettingsFlow (the settings window and
// start at login) and ShortcutFlow (the desktop-wide start-or-stop key).
class TrayController : public QObject {
  Q_OBJECT

 public:
  explicit TrayController(AppServices services, QObject* parent = nullptr);
  ~TrayController() override;

  // Builds the tray item and the panel, wires them and starts initialise()
  // from the event loop.
  void start();
  // Decides where the program begins: a resumed link, a new link, or ready.
  void initialise();
  // Shows the panel and brings it to the front (never closes it).
  void showPanel();
  // Quits; while recording it first asks what becomes of the recording.
  void quitApplication();

  // Linking.
  void startLinking(const QString& serverUrl);
  // Forgets the account and links again; what the service refused as
  // unlinked goes up once the device is linked.
  void relink();
  // Unlink from the settings window: now, or once the recording under way
  // is stopped and uploaded (or the upload in flight is done).
  void unlink(UnlinkChoice choice);
  // "Try Again" while the service could not be reached.
  void tryAgain();
  void copyLinkCode();
  void openLinkPage();

  // Recording, with the details the form shows.
  void startRecording();
  void stopRecording();
  void cancelRecording();
  void toggleRecording();
  // Nothing goes into the recording's file from a pause to its resume; the
  // sources keep running. Nothing while not recording (or already so).
  void pauseRecording();
  void resumeRecording();
  bool isPaused() const;
  // A recording is starting, or its file is being completed: a toggle now would do nothing.
  bool recordingStartsOrStops() const;
  // The applications on a call now.
  QStringList calls() const;
  // Whether a start worked, once the recorder knows: why not, when it did not.
  using StartOutcome = std::function<void(std::expected<void, QString> started)>;
  // Starts as the tray menu does, and tells `told` the outcome.
  void startRecordingThen(StartOutcome told);
  // Whether a stopped recording went to the upload, once its file is
  // complete (false: it held no meeting and was deleted).
  using StopOutcome = std::function<void(bool uploading)>;
  // Stops as the tray menu does, and tells `told` the outcome (nothing
  // while not recording).
  void stopRecordingThen(StopOutcome told);

  // After an upload.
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

  // Settings and the desktop.
  void openSettings();
  // config.toml in the desktop's editor (the template first, when there is none).
  void openConfigFile();
  void openRecordingsFolder();
  // The service's own pages, where the uploaded meetings are.
  void openMeetingsPage();
  // Writes or removes the autostart entry; a failure is told and undone on the panel.
  void setStartAtLogin(bool on);
  // Whether the session starts Velto; none where the build cannot make it.
  std::optional<bool> startsAtLogin() const;

  const AppState& state() const { return m_state; }
  const std::optional<AppConfig>& config() const { return m_config; }
  StatusPanel* panel() const { return m_panel.get(); }
  TrayItem* trayItem() const { return m_trayItem.get(); }
  SettingsWindow* settingsWindow() const;
  RecordingSession* session() const;
  bool isPolling() const;

 private:
  void wirePanel();
  void wireTrayItem();
  void wireLinking();
  void wireRecording();
  void wireUploads();
  void wireSettings();
  void wireCalls();
  void wireShortcut();

  void setState(AppState state);
  void updateUI();
  void refreshSettings();
  void enterReady();
  void writeRecordingsFolderAbsolute();
  void showForLinking();
  void toldLinked();
  void refreshWaiting();
  void panelOpened();
  void showMicrophones();

  void startRecordingWith(const RecordingDetails& details);
  // `callApplication` (empty: none) goes into a default title: "Meeting … · Zoom".
  void startRecordingFor(const RecordingDetails& details, const QString& callApplication);
  // A call began in `application`: offered, recorded, or nothing, as set.
  void callStarted(const QString& application);
  // "Record" on the offer of `application`'s call, while it is still offered.
  void recordCall(const QString& application);
  void declineCall();
  void withdrawCallOffer();
  void keepRecording();
  void tellWaitingOnce();
  // The recording was paused or resumed: the state, and the question after an hour.
  void pauseChanged();
  void askAboutLongPause();
  void recordingStarted(TimePoint startedAt, const QString& filePath);
  void recordingNotStarted(const QString& reason);
  void tellStartOutcome(const std::expected<void, QString>& started);
  void tellStopOutcome(bool uploading);
  // What the recorder is doing, for the settings window's Unlink.
  UnderWay underWay() const;
  void recordingFinished(const SavedRecording& recording);
  void recordingWriteFailed(const SavedRecording& recording);
  void retryFailedUploadWith(const RecordingDetails& details);
  void uploadSucceeded(const SavedRecording& recording);
  void uploadFailed(const SavedRecording& recording, const UploadFailure& failure);
  // The try the upload queue asked for, once nothing is recorded or uploaded.
  void retryWhenSettled();
  // The form offers a fresh title for the next meeting, keeping the rest.
  void offerNewTitle();
  void quitWhileRecording(QuitChoice choice);
  QStringList waitingIn(const QString& folder) const;
  void moveWaiting(const QString& oldFolder);
  void finishQuitting();

  // A click on the notification shows the panel; `actions` are its buttons
  // where the notification server shows them. A problem shows a warning icon.
  void sendNotification(const QString& title, const QString& body, QList<NotificationAction> actions = {},
                        NotificationKind kind = NotificationKind::information);
  // Opens `url`; when nothing on the desktop can, the panel shows `failure`
  // (which names the address or path to open by hand).
  void openOrSayWhy(const QUrl& url, const QString& failure);
  // The panel shows `failure` (opened for it).
  void sayCouldNotOpen(const QString& failure);
  // `operation` on this coordinator while it lives; nothing once it is gone.
  template <typename Result>
  std::function<void()> whileAlive(Result (TrayController::*operation)()) {
    return [self = QPointer<TrayController>(this), operation] {
      if (self) (self.data()->*operation)();
    };
  }
  // `operation` from the event loop: a click never re-enters what it started.
  template <typename... Args>
  auto later(void (TrayController::*operation)(Args...)) {
    return [this, operation](const std::decay_t<Args>&... args) {
      QTimer::singleShot(0, this, [this, operation, args...] { (this->*operation)(args...); });
    };
  }

  AppServices m_services;
  std::unique_ptr<StatusPanel> m_panel;
  std::unique_ptr<TrayItem> m_trayItem;  // declared after the panel it refers to
  AppState m_state = initialAppState();
  std::optional<AppConfig> m_config;
  LinkingFlow* m_linking;
  RecordingFlow* m_recording;
  UploadQueue* m_uploads;
  OrgDefaults* m_orgDefaults;
  SettingsFlow* m_settings;
  CallFlow* m_calls;
  AutoStop* m_autoStop;
  ShortcutFlow* m_shortcut;
  QTimer m_longPause;  // while paused: asks once whether to stop
  QString m_callOnOffer;  // the call the panel and a notification offer to record
  bool m_toldWaiting = false;       // the start-up notification went out
  bool m_waitingToTell = false;     // ready once: it goes out when nothing is being read back
  bool m_quitWhenUploaded = false;  // "Stop & Upload" from the quit question
  bool m_relinkWhenStarted = false;  // unlink asked for while a recording was starting
  bool m_unlinkWhenUploaded = false;  // "Stop & Upload first" from the unlink question
  std::vector<StartOutcome> m_startOutcomes;  // who waits to hear how the start went
  std::vector<StopOutcome> m_stopOutcomes;    // who waits to hear what became of the stopped recording
  bool m_retryDue = false;          // the upload queue's next try, held while busy
  std::set<QString> m_toldFailed;   // recordings whose failed upload was notified
  bool m_shownForLinking = false;   // the panel opened by itself at start, not linked
};

}  // namespace velto
