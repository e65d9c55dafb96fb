#pragma once

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "config/InputDevice.h"
#include "config/OrgSettings.h"
#include "config/RecordingDetails.h"
#include "ui/LevelMeters.h"

#include <QList>
#include <QWidget>

#include <optional>

namespace velto {

class LinkCodeSection;
class OutcomeSection;
class PanelFooter;
class PanelHeading;
class RecordingForm;
class RecordingSection;
class UploadSection;
class WaitingRecordingsRow;

// Everything the user sees after clicking the tray icon. It owns no logic:
// the coordinator gives it values to show (the state, the recording's
// details, levels, the clock, notices) and hears what the user asks for
// through its signals, a start or a retry with the form's details.
//
// The panel is a column of sections, top to bottom: PanelHeading,
// LinkCodeSection, RecordingForm, RecordingSection, OutcomeSection,
// UploadSection, WaitingRecordingsRow and PanelFooter. showState() hands each
// the state; each shows what it holds for it and hides when it has nothing.
// The controls are the sections' own and private to them.
//
// The widget itself is the popup: a Qt::Popup window placed at the tray icon
// (an outside click or Esc closes it), or a small ordinary window on desktops
// without a system tray. Every control has an objectName of its own; a
// screen reader names it by what it shows or by the caption beside it.
//
// Keys: each new state and each opening puts the focus on the state's main
// action, Tab follows the controls top to bottom, Alt with a caption's
// underlined letter moves to its field, Return in the form starts the
// recording, and Esc closes an open menu, or else the popup.
class StatusPanel : public QWidget {
  Q_OBJECT

 public:
  explicit StatusPanel(QWidget* parent = nullptr);

  // 280 with a 10 pt desktop font at 96 dpi, more with a larger one (set at construction).
  int panelWidth() const { return m_panelWidth; }

  // Shows an application state; the clock shows 00:00 until showElapsed().
  void showState(const AppState& state, const std::optional<AppConfig>& config);
  // The clock while recording.
  void showElapsed(const QString& durationText);
  // The two sides' levels and devices while recording.
  void showLevels(const AudioLevels& levels);

  // Puts `details` in the form: the next recording's, or the failed one's, so
  // that what Retry sends is what the form shows. What the user is typing is
  // never overwritten; an empty title, or a menu value of none, leaves the
  // field as it is.
  void showDetails(const RecordingDetails& details);
  // What the form shows now.
  RecordingDetails details() const;
  // Whether the user changed the title since showDetails() last put one there.
  bool titleEdited() const;
  // The organisation's defaults and its teams; a menu the user has already
  // chosen from keeps the choice.
  void applyOrgDefaults(const QString& visibility, const QString& confidentiality, const QList<Team>& teams);
  // The inputs the "Microphone" menu offers after "System default", and the
  // one chosen (empty: the default). A choice that is not among them shows as
  // "System default", which is what is recorded then. No inputs hide the menu.
  void setMicrophones(const QList<InputDevice>& inputs, const QString& chosen);

  void updateCountdown(int secondsLeft);
  void showCodeExpired();
  // Upload progress while uploading; ignored in every other state. A total of
  // 0 or less (unknown) shows a busy bar.
  void setUploadProgress(qint64 sent, qint64 total);
  // Recordings not on the service yet; the row under the form shows them while ready.
  void setWaitingRecordings(int count);

  // A short note under the form (ready: "Nothing was recorded.", or why a
  // recording could not start), until the next state.
  enum class Notice { information, error };
  void showNotice(const QString& text, Notice kind = Notice::information);
  // A line under the buttons saying what could not be opened, its address or
  // path selectable to copy, until the next state.
  void showOpenFailure(const QString& text);
  // While ready, a call another application started: "APP is using the
  // microphone. Record this meeting?" with Record and Not now; empty hides it.
  void showCallOffer(const QString& application);
  // While recording, the countdown to a stop by itself with Keep Recording;
  // empty hides it.
  void showAutoStop(const QString& text);
  // While paused for an hour: whether to stop, in place (Stop & Upload, Keep Paused).
  void askAboutLongPause(bool ask);
  // Shows whether the program starts with the session, without signalling.
  void setStartAtLogin(std::optional<bool> on);

  // Presentation. showAt() opens the popup next to the tray icon; with an
  // empty icon geometry (a StatusNotifierItem host) it opens at `cursor`.
  void showAt(const QRect& iconGeometry, const QPoint& cursor);
  // Switches to a small decorated window (no tray, or a desktop that places
  // windows itself) and shows it.
  void showAsWindow();
  bool isPopup() const;
  void closePanel();

  // What the user asks for. A button that starts something disables itself
  // until the next state.
  Q_SIGNAL void startRequested(const RecordingDetails& details);
  Q_SIGNAL void stopRequested();
  Q_SIGNAL void pauseRequested();
  Q_SIGNAL void resumeRequested();
  Q_SIGNAL void cancelRequested();  // after the user confirmed
  Q_SIGNAL void retryRequested(const RecordingDetails& details);
  Q_SIGNAL void newRecordingRequested();
  Q_SIGNAL void recordCallRequested();
  Q_SIGNAL void callOfferDeclined();
  Q_SIGNAL void keepRecordingRequested();
  Q_SIGNAL void cancelUploadRequested();
  Q_SIGNAL void uploadWaitingRequested();
  Q_SIGNAL void discardWaitingRequested();  // after the user confirmed
  Q_SIGNAL void microphoneChosen(const QString& name);
  Q_SIGNAL void codeClicked();
  Q_SIGNAL void openLinkPageRequested();
  Q_SIGNAL void newCodeRequested();
  Q_SIGNAL void relinkRequested();
  Q_SIGNAL void tryAgainRequested();
  Q_SIGNAL void startAtLoginToggled(bool on);
  Q_SIGNAL void settingsRequested();
  Q_SIGNAL void quitRequested();
  Q_SIGNAL void opened();  // each time the panel is shown
  Q_SIGNAL void closed();  // each time it is hidden

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildSections();
  void buildLayout();
  void wireSignals();
  // Focus on what the state asks of the user (Open link page, Try Again,
  // Retry Upload, Start Recording, Stop & Upload), else on the panel itself:
  // never on a button one Return away from quitting.
  void focusPrimaryAction();
  void showWaitingRow();
  void fitToContents();

  const int m_panelWidth;
  PanelHeading* m_heading;
  LinkCodeSection* m_linkCode;
  RecordingForm* m_form;
  RecordingSection* m_recording;
  OutcomeSection* m_outcome;
  UploadSection* m_upload;
  WaitingRecordingsRow* m_waitingRow;
  PanelFooter* m_footer;
  int m_waitingRecordings = 0;
  bool m_isReady = false;
  std::size_t m_shownState = std::variant_npos;  // the kind of state shown last
  // Where the popup was last opened, to keep it anchored when its height changes.
  QRect m_iconGeometry;
  QPoint m_cursor;
  QRect m_workArea;
  int m_windowHeight = 0;  // the tallest the panel has needed as a window
};

}  // namespace velto
