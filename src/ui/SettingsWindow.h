#pragma once

#include "config/AppConfig.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace velto {

class InlineQuestion;

// What the recorder is doing: Unlink asks what becomes of a recording or an
// upload first, and waits while a start or a stop is under way.
enum class UnderWay { nothing, starting, recording, stopping, uploading };

// How to unlink: now (a recording or upload under way is kept for later), or
// once the recording under way is stopped and it and the upload are done.
enum class UnlinkChoice { now, afterTheUpload };

// The desktop-wide "Start or stop recording" shortcut, as the window shows it.
struct ShortcutView {
  enum class Way {
    none,        // nothing outside the program can toggle a recording: no row
    portal,      // the desktop holds it: Add, or its key with Change… and Remove
    keybinding,  // an entry in the desktop's keyboard settings: Add, or its key with Remove
    command,     // the command to bind by hand
  };
  Way way = Way::none;
  std::optional<QString> trigger;  // the key the desktop bound (empty: none set); nothing while not bound
  QString command;                 // `velto --toggle` with this program's path
};

// What the settings window shows. Without an account the device is not
// linked: the rest shows the defaults and can't be changed (there is no
// configuration to write them to).
struct SettingsView {
  std::optional<QString> email;  // linked to this account
  QString server;
  bool keepRecordings = false;
  QString recordingsFolder;  // where recordings go, "~" expanded
  std::optional<bool> startAtLogin = false;  // none: the build cannot start with the session
  UnderWay underWay = UnderWay::nothing;
  CallDetection callDetection = CallDetection::ask;
  bool stopWhenCallEnds = true;
  bool echoCancellation = true;
  bool noiseSuppression = false;
  ShortcutView shortcut{};
};

// "Velto Settings": everything a user configures, in a small window of its
// own. It shows what the coordinator gives it and reports each change through
// a signal; the coordinator writes it and shows the outcome again.
class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsWindow(QWidget* parent = nullptr);

  // Shows `view` without calling back; clears an earlier error.
  void showSettings(const SettingsView& view);
  // A change that could not be saved, in the window, selectable for copying.
  void showError(const QString& message);
  // The first check box that can be changed, else Open Configuration File.
  void focusFirstSetting();
  // The recordings folder changed with `count` recordings still waiting in
  // the old one: asks whether to move them along.
  void offerToMoveWaiting(int count);

  Q_SIGNAL void unlinkRequested(velto::UnlinkChoice choice);  // confirmed in the window first
  Q_SIGNAL void keepRecordingsChanged(bool on);
  Q_SIGNAL void recordingsFolderChosen(const QString& folder);
  Q_SIGNAL void moveWaitingRequested();  // "Move" to offerToMoveWaiting()
  Q_SIGNAL void openRecordingsFolderRequested();
  Q_SIGNAL void startAtLoginChanged(bool on);
  Q_SIGNAL void callDetectionChosen(velto::CallDetection detection);
  Q_SIGNAL void stopWhenCallEndsChanged(bool on);
  Q_SIGNAL void echoCancellationChanged(bool on);
  Q_SIGNAL void noiseSuppressionChanged(bool on);
  Q_SIGNAL void openConfigFileRequested();
  Q_SIGNAL void shortcutAddRequested();
  Q_SIGNAL void shortcutChangeRequested();
  Q_SIGNAL void shortcutRemoveRequested();
  // Asks for a folder, starting at the current one; empty when cancelled.
  std::function<QString(const QString& current)> chooseFolder;

  QLabel* accountLabel;
  QPushButton* unlinkButton;
  QLabel* unlinkWaitLabel;  // why Unlink waits, while it does
  InlineQuestion* unlinkQuestion;
  QCheckBox* keepRecordingsCheck;
  QLabel* recordingsFolderLabel;
  QPushButton* changeFolderButton;
  QPushButton* openFolderButton;
  InlineQuestion* moveQuestion;
  QCheckBox* startAtLoginCheck;
  QComboBox* callDetectionBox;  // "When a call starts": Ask, Record automatically, Do nothing
  QCheckBox* stopWhenCallEndsCheck;
  QCheckBox* echoCancellationCheck;  // "Remove speaker echo"
  QCheckBox* noiseSuppressionCheck;  // "Reduce background noise"
  QLabel* shortcutTitle;    // "Keyboard shortcut:"
  QLabel* shortcutLabel;    // the key, or where to bind the command
  QLabel* shortcutCommandLabel;  // the command to bind, selectable
  QPushButton* addShortcutButton;
  QPushButton* changeShortcutButton;
  QPushButton* removeShortcutButton;
  QPushButton* openConfigButton;
  QLabel* errorLabel;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void askToUnlink();
  void showShortcut(const ShortcutView& shortcut);

  QString m_folder;
  UnderWay m_underWay = UnderWay::nothing;
};

}  // namespace velto
