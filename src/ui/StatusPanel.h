#pragma once

#include "config/AppConfig.h"
#include "config/AppState.h"
#include "config/InputDevice.h"
#include "config/OrgSettings.h"
#include "ui/RecordingForm.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velto {

class InlineQuestion;
class LevelMeters;
class LinkCodeSection;
class OutcomeSection;
class PanelFooter;
class PanelHeading;
class RecordingSection;
class SeparatorLine;
class UploadSection;
class WaitingRecordingsRow;

// Everything the user sees after clicking the tray icon. It owns no logic:
// the coordinator pushes each state in with update(), hands it the
// organisation's defaults and teams, drives the link countdown, reads the form
// when a recording starts, and hears the user's clicks through the callbacks.
//
// The panel is a column of sections, top to bottom: PanelHeading,
// LinkCodeSection, RecordingForm, RecordingSection, OutcomeSection,
// UploadSection, WaitingRecordingsRow and PanelFooter. update() hands each
// the state; each shows what it holds for it and hides when it has nothing.
// The controls below are the sections' own, for the coordinator and tests.
//
// The widget itself is the popup: a Qt::Popup window placed at the tray icon
// (an outside click or Esc closes it), or a small ordinary window on desktops
// without a system tray. Every control's objectName is its field name; a
// screen reader names it by what it shows or by the caption beside it.
//
// Keys: Tab follows the controls top to bottom, Alt with a caption's
// underlined letter moves to its field, Return in the form starts the
// recording, and Esc closes an open menu, or else the popup.
class StatusPanel : public QWidget {
 public:
  explicit StatusPanel(QWidget* parent = nullptr);

  // 280 with a 10 pt desktop font at 96 dpi, more with a larger one (set at construction).
  int panelWidth() const { return m_panelWidth; }

  using QWidget::update;  // repaint, still reachable beside the state update below

  // Shows an application state. `speakers` and `title` are the coordinator's
  // texts; `durationText` is the clock shown while recording.
  void update(const AppState& state, const std::optional<AppConfig>& config, const QString& speakers,
              const QString& title, const QString& durationText);
  // The organisation's defaults and its teams; a menu the user has already
  // chosen from keeps the choice.
  void applyOrgDefaults(const QString& visibility, const QString& confidentiality, const QList<Team>& teams);
  void updateCountdown(int secondsLeft);
  void showCodeExpired();
  // Shows one recording's menus in the form (its visibility, confidentiality
  // and team), so that what Retry sends is what the form shows.
  void showRecordingChoices(const std::optional<QString>& visibility, const std::optional<QString>& confidentiality,
                            const std::optional<QString>& teamID);
  // The chosen team's id when the visibility is "team" and a team is selected.
  std::optional<QString> selectedTeamID() const;
  // Upload progress while uploading; ignored in every other state. A total of
  // 0 or less (unknown) shows a busy bar.
  void setUploadProgress(qint64 sent, qint64 total);

  // The inputs the "Microphone" menu offers after "System default", and the
  // one chosen (empty: the default). A choice that is not among them shows as
  // "System default", which is what is recorded then. No inputs hide the menu.
  void setMicrophones(const QList<InputDevice>& inputs, const QString& chosen);
  // The menu's input; empty for "System default".
  QString selectedMicrophone() const;

  // Recordings not on the service yet; the row under the form shows them while ready.
  void setWaitingRecordings(int count);

  // A short note under the form (ready: "Nothing was recorded.", or why a
  // recording could not start), until the next update.
  enum class Notice { information, error };
  void showNotice(const QString& text, Notice kind = Notice::information);

  // A line under the buttons saying what could not be opened, its address or
  // path selectable to copy, until the next update.
  void showOpenFailure(const QString& text);

  // Shows whether the program starts with the session, without calling back.
  void setStartAtLogin(std::optional<bool> on);

  // Presentation. showAt() opens the popup next to the tray icon; with an
  // empty icon geometry (a StatusNotifierItem host) it opens at `cursor`.
  void showAt(const QRect& iconGeometry, const QPoint& cursor);
  // Switches to a small decorated window (no tray, or a desktop that places
  // windows itself) and shows it.
  void showAsWindow();
  bool isPopup() const;
  void closePanel();

  bool isRecording() const;
  const QList<Team>& teams() const;

  // Set by the coordinator; an unset callback makes its click do nothing more
  // than the click's own effect on the panel.
  std::function<void()> onStartRecording;
  std::function<void()> onStopRecording;
  std::function<void()> onCancelRecording;
  std::function<void()> onRetryUpload;
  std::function<void()> onNewRecording;
  std::function<void()> onSettings;
  std::function<void()> onStartAtLoginToggled;  // the check box holds the wish
  std::function<void()> onQuit;
  std::function<void()> onGetNewCode;
  std::function<void()> onCodeClicked;
  std::function<void()> onOpenBrowser;
  std::function<void()> onRelink;
  std::function<void()> onTryAgain;
  std::function<void()> onOpened;  // each time the panel is shown
  std::function<void()> onMicrophoneChosen;  // by the user: selectedMicrophone() holds it
  std::function<void()> onCancelUpload;
  std::function<void()> onUploadWaiting;
  std::function<void()> onDiscardWaiting;  // after the user confirmed

  // Controls, owned by the sections. The coordinator reads the form through them.
  QLabel* titleLabel;
  QLabel* subtitleLabel;
  SeparatorLine* sep1;
  QLabel* linkInstructionLabel;
  QLabel* codeLabel;
  QPushButton* openBrowserButton;
  QLabel* countdownLabel;
  QLabel* linkStatusLabel;
  QPushButton* newCodeButton;
  QWidget* formGrid;
  QLineEdit* titleField;
  QLineEdit* speakersField;
  QComboBox* confidentialityMenu;
  QComboBox* visibilityMenu;
  QComboBox* teamMenu;
  QComboBox* microphoneMenu;
  LevelMeters* levelMeters;  // microphone and call audio, while recording
  QLabel* durationLabel;
  QPushButton* actionButton;
  QPushButton* cancelButton;        // asks discardQuestion first
  InlineQuestion* discardQuestion;  // "Discard this recording?": Discard / Keep Recording
  QLabel* statusLabel;
  QProgressBar* uploadProgressBar;
  QPushButton* cancelUploadButton;
  WaitingRecordingsRow* waitingRow;
  QWidget* recoveryRow;  // retry, new recording, re-link
  QPushButton* retryButton;
  QPushButton* newRecordingButton;
  QPushButton* relinkButton;
  SeparatorLine* sep2;
  QWidget* footerRow;  // start at login, settings, quit
  QCheckBox* startAtLoginCheck;
  QPushButton* tryAgainButton;  // while the service can't be reached
  QPushButton* settingsButton;
  QPushButton* quitButton;
  QLabel* openFailedLabel;  // a page or file nothing could open

  using FormRow = RecordingForm::Row;
  FormRow formGridConfidentialityRow;
  FormRow formGridVisibilityRow;
  FormRow formGridTeamRow;
  FormRow formGridMicrophoneRow;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildSections();
  void buildLayout();
  void wireActions();
  void showWaitingRow();
  void fitToContents();

  const int m_panelWidth;
  PanelHeading* m_heading;
  LinkCodeSection* m_linkCode;
  RecordingForm* m_form;
  RecordingSection* m_recording;
  OutcomeSection* m_outcome;
  UploadSection* m_upload;
  PanelFooter* m_footer;
  int m_waitingRecordings = 0;
  bool m_isReady = false;
  // Where the popup was last opened, to keep it anchored when its height changes.
  QRect m_iconGeometry;
  QPoint m_cursor;
  QRect m_workArea;
};

}  // namespace velto
