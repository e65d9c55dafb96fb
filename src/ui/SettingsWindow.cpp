/*
 * Builds the settings window from a form of rows for the account, the recordings folder, call
 * handling, audio cleanup, start at login and the keyboard shortcut, with an open-configuration
 * button and an error line below. The window keeps no settings of its own. showSettings fills the
 * widgets from a SettingsView with their signals blocked, and each user change leaves as a signal
 * for the caller to save and show again. Only m_underWay and m_folder are remembered from the last
 * view: the unlink question reads the first, and the folder chooser starts at the second.
 * Unlinking and moving waiting recordings are first confirmed in InlineQuestions in the window.
 */
#include "ui/SettingsWindow.h"

#include "ui/Accessibility.h"
#include "ui/InlineQuestion.h"
#include "ui/PanelControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

// Every control is created here. The ampersands in titles mark Alt-key mnemonics.
SettingsWindow::SettingsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      accountLabel(ui::named(new QLabel, u"accountLabel"_s)),
      unlinkButton(ui::named(new QPushButton(u"&Unlink…"_s), u"unlinkButton"_s)),
      unlinkWaitLabel(ui::named(new QLabel, u"unlinkWaitLabel"_s)),
      unlinkQuestion(new InlineQuestion(u"unlinkQuestion"_s, u"Unlink"_s, u"Cancel"_s)),
      keepRecordingsCheck(ui::named(new QCheckBox(u"&Keep recordings after upload"_s), u"keepRecordingsCheck"_s)),
      recordingsFolderLabel(ui::named(new QLabel, u"recordingsFolderLabel"_s)),
      changeFolderButton(ui::named(new QPushButton(u"C&hange…"_s), u"changeFolderButton"_s)),
      openFolderButton(ui::named(new QPushButton(u"&Open"_s), u"openFolderButton"_s)),
      moveQuestion(new InlineQuestion(u"moveQuestion"_s, u"Move"_s, u"Leave Them"_s)),
      startAtLoginCheck(ui::named(new QCheckBox(u"Start at &login"_s), u"startAtLoginCheck"_s)),
      callDetectionBox(ui::named(new QComboBox, u"callDetectionBox"_s)),
      stopWhenCallEndsCheck(ui::named(new QCheckBox(u"&Stop when the call ends"_s), u"stopWhenCallEndsCheck"_s)),
      echoCancellationCheck(ui::named(new QCheckBox(u"Remove speaker &echo"_s), u"echoCancellationCheck"_s)),
      noiseSuppressionCheck(ui::named(new QCheckBox(u"Reduce background &noise"_s), u"noiseSuppressionCheck"_s)),
      shortcutTitle(new QLabel(u"Keyboard shortcut:"_s)),
      shortcutLabel(ui::named(new QLabel, u"shortcutLabel"_s)),
      shortcutCommandLabel(ui::named(new QLabel, u"shortcutCommandLabel"_s)),
      addShortcutButton(ui::named(new QPushButton(u"&Add a keyboard shortcut"_s), u"addShortcutButton"_s)),
      changeShortcutButton(ui::named(new QPushButton(u"Change…"_s), u"changeShortcutButton"_s)),
      removeShortcutButton(ui::named(new QPushButton(u"&Remove"_s), u"removeShortcutButton"_s)),
      openConfigButton(ui::named(new QPushButton(u"Open &configuration file"_s), u"openConfigButton"_s)),
      errorLabel(ui::named(new QLabel, u"errorLabel"_s)) {
  ui::installAccessibleInterfaces();  // before anything asks for the window's own
  setWindowTitle(u"Velto Settings"_s);
  setAccessibleName(u"Velto Settings"_s);
  setObjectName(u"settingsWindow"_s);
  // The default chooser is a native folder dialog parented to this window. The member is public
  // and can be replaced; an empty return means cancelled.
  chooseFolder = [this](const QString& current) {
    return QFileDialog::getExistingDirectory(this, u"Recordings Folder"_s, current);
  };

  // Account and folder texts are selectable so they can be copied.
  accountLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordingsFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  recordingsFolderLabel->setWordWrap(true);
  errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  errorLabel->setWordWrap(true);
  errorLabel->hide();
  unlinkWaitLabel->setWordWrap(true);
  unlinkWaitLabel->hide();
  shortcutLabel->setWordWrap(true);
  // Plain text keeps a key name or a command path from being read as rich text.
  shortcutCommandLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  shortcutCommandLabel->setTextFormat(Qt::PlainText);
  shortcutLabel->setTextFormat(Qt::PlainText);

  // Accessible descriptions and names give screen readers the purpose of each control, and a full
  // name for the buttons whose short title ("Change…", "Open") needs context.
  unlinkButton->setAccessibleDescription(u"Removes this device's link to your account; recording needs a new link."_s);
  keepRecordingsCheck->setAccessibleDescription(u"Recordings stay in the recordings folder after they are uploaded."_s);
  changeFolderButton->setAccessibleName(u"Change recordings folder"_s);
  openFolderButton->setAccessibleName(u"Open recordings folder"_s);
  addShortcutButton->setAccessibleDescription(u"Starts or stops a recording from anywhere with one key."_s);
  changeShortcutButton->setAccessibleName(u"Change keyboard shortcut"_s);
  removeShortcutButton->setAccessibleName(u"Remove keyboard shortcut"_s);
  openConfigButton->setAccessibleDescription(u"Opens config.toml in your text editor, for settings made by hand."_s);

  // In the order of CallDetection.
  callDetectionBox->addItems({u"Ask"_s, u"Record automatically"_s, u"Do nothing"_s});
  echoCancellationCheck->setAccessibleDescription(
      u"Takes the other participants' voices, heard through your speakers, out of the microphone. From the next recording."_s);
  noiseSuppressionCheck->setAccessibleDescription(u"Lowers steady noise around you in the microphone. From the next recording."_s);
  stopWhenCallEndsCheck->setAccessibleDescription(
      u"A recording of a call stops and uploads after a countdown once the call has ended."_s);

  // The account row puts the label beside Unlink with stretch 1, so the label takes the spare
  // width.
  auto* account = new QHBoxLayout;
  account->addWidget(accountLabel, 1);
  account->addWidget(unlinkButton);
  auto* folderButtons = new QHBoxLayout;
  folderButtons->addWidget(changeFolderButton);
  folderButtons->addWidget(openFolderButton);
  folderButtons->addStretch(1);
  auto* folder = new QVBoxLayout;
  folder->addWidget(recordingsFolderLabel);
  folder->addLayout(folderButtons);

  auto* form = new QFormLayout;
  auto* accountTitle = new QLabel(u"Account:"_s);
  form->addRow(accountTitle, account);
  form->addRow(unlinkWaitLabel);
  form->addRow(unlinkQuestion);
  form->addRow(keepRecordingsCheck);
  auto* folderTitle = new QLabel(u"Recordings &folder:"_s);
  // The buddy makes the "f" mnemonic move focus to the Change button, since a label cannot take
  // focus.
  folderTitle->setBuddy(changeFolderButton);
  form->addRow(folderTitle, folder);
  form->addRow(moveQuestion);
  auto* callTitle = new QLabel(u"&When a call starts:"_s);
  // The buddy lets the "W" mnemonic focus the call-detection box.
  callTitle->setBuddy(callDetectionBox);
  form->addRow(callTitle, callDetectionBox);
  form->addRow(stopWhenCallEndsCheck);
  form->addRow(echoCancellationCheck);
  form->addRow(noiseSuppressionCheck);
  form->addRow(startAtLoginCheck);
  auto* shortcutButtons = new QHBoxLayout;
  shortcutButtons->addWidget(addShortcutButton);
  shortcutButtons->addWidget(changeShortcutButton);
  shortcutButtons->addWidget(removeShortcutButton);
  shortcutButtons->addStretch(1);
  auto* shortcut = new QVBoxLayout;
  shortcut->addWidget(shortcutLabel);
  shortcut->addWidget(shortcutCommandLabel);
  shortcut->addLayout(shortcutButtons);
  form->addRow(shortcutTitle, shortcut);

  auto* stack = new QVBoxLayout(this);
  stack->addLayout(form);
  stack->addWidget(openConfigButton, 0, Qt::AlignLeft);
  stack->addWidget(errorLabel);
  // With a fixed-size constraint the window takes the layout's size hint. Rows or questions that
  // show or hide therefore resize it, and the user cannot resize it.
  stack->setSizeConstraint(QLayout::SetFixedSize);

  connect(unlinkButton, &QPushButton::clicked, this, &SettingsWindow::askToUnlink);
  // While a recording or an upload is under way the first answer lets it
  // finish; otherwise there is nothing to wait for.
  connect(unlinkQuestion, &InlineQuestion::confirmed, this, [this] {
    // Reads the state from the last showSettings. During a recording or an upload, the confirming
    // answer waits for it to finish.
    const bool busy = m_underWay == UnderWay::recording || m_underWay == UnderWay::uploading;
    Q_EMIT unlinkRequested(busy ? UnlinkChoice::afterTheUpload : UnlinkChoice::now);
  });
  // The alternative answer ("Keep for later" in askToUnlink) unlinks at once and leaves the
  // recording or upload for later.
  connect(unlinkQuestion, &InlineQuestion::alternativeChosen, this, [this] { Q_EMIT unlinkRequested(UnlinkChoice::now); });
  connect(keepRecordingsCheck, &QCheckBox::toggled, this, &SettingsWindow::keepRecordingsChanged);
  connect(changeFolderButton, &QPushButton::clicked, this, [this] {
    // If chooseFolder has been cleared, this acts as a cancelled choice and nothing is sent.
    const QString chosen = chooseFolder ? chooseFolder(m_folder) : QString();
    // cleanPath drops a trailing separator and dot segments, so "/a/b/../rec/" is sent as
    // "/a/rec".
    if (!chosen.isEmpty()) Q_EMIT recordingsFolderChosen(QDir::cleanPath(chosen));
  });
  connect(moveQuestion, &InlineQuestion::confirmed, this, &SettingsWindow::moveWaitingRequested);
  connect(openFolderButton, &QPushButton::clicked, this, &SettingsWindow::openRecordingsFolderRequested);
  connect(startAtLoginCheck, &QCheckBox::toggled, this, &SettingsWindow::startAtLoginChanged);
  // activated fires only on a user's choice, never on setCurrentIndex, so showSettings does not
  // need to block this box. The index is cast straight to CallDetection, so the items must stay in
  // that enum's order.
  connect(callDetectionBox, &QComboBox::activated, this,
          [this](int index) { Q_EMIT callDetectionChosen(CallDetection(index)); });
  connect(stopWhenCallEndsCheck, &QCheckBox::toggled, this, &SettingsWindow::stopWhenCallEndsChanged);
  connect(echoCancellationCheck, &QCheckBox::toggled, this, &SettingsWindow::echoCancellationChanged);
  connect(noiseSuppressionCheck, &QCheckBox::toggled, this, &SettingsWindow::noiseSuppressionChanged);
  connect(openConfigButton, &QPushButton::clicked, this, &SettingsWindow::openConfigFileRequested);
  connect(addShortcutButton, &QPushButton::clicked, this, &SettingsWindow::shortcutAddRequested);
  connect(changeShortcutButton, &QPushButton::clicked, this, &SettingsWindow::shortcutChangeRequested);
  connect(removeShortcutButton, &QPushButton::clicked, this, &SettingsWindow::shortcutRemoveRequested);
}

void SettingsWindow::showSettings(const SettingsView& view) {
  // The blockers stop setChecked from emitting toggled, so showing a view is not sent back as a
  // user change. They release when the function returns.
  const QSignalBlocker keep(keepRecordingsCheck);
  const QSignalBlocker login(startAtLoginCheck);
  const QSignalBlocker stopWhenCallEnds(stopWhenCallEndsCheck);
  const QSignalBlocker echo(echoCancellationCheck);
  const QSignalBlocker noise(noiseSuppressionCheck);
  const bool linked = view.email.has_value();
  accountLabel->setText(linked ? *view.email + u" · "_s + view.server : u"Not linked"_s);
  unlinkButton->setVisible(linked);
  // A question asked about what was under way then is not the question now.
  if (!linked || view.underWay != m_underWay) unlinkQuestion->withdraw();
  if (!linked) moveQuestion->withdraw();
  // Stored only after the comparison above, which needs the previous value to tell that the
  // situation changed.
  m_underWay = view.underWay;
  // Unlink cannot proceed during a start or a stop. The reason appears as a tooltip and as a
  // wrapped line, and an empty reason re-enables the button.
  const QString wait = view.underWay == UnderWay::starting ? u"Unlink is possible once the recording has started."_s
                       : view.underWay == UnderWay::stopping ? u"Unlink is possible once the recording is saved."_s
                                                             : QString();
  unlinkButton->setEnabled(wait.isEmpty());
  unlinkButton->setToolTip(wait);
  unlinkWaitLabel->setText(wait);
  // The wait line shows only when linked, because Unlink itself is hidden otherwise.
  unlinkWaitLabel->setVisible(linked && !wait.isEmpty());
  keepRecordingsCheck->setChecked(view.keepRecordings);
  // Without a link every setting is disabled, since there is no configuration to write it to.
  keepRecordingsCheck->setEnabled(linked);
  m_folder = view.recordingsFolder;
  recordingsFolderLabel->setText(QDir::toNativeSeparators(view.recordingsFolder));
  changeFolderButton->setEnabled(linked);
  callDetectionBox->setCurrentIndex(int(view.callDetection));
  callDetectionBox->setEnabled(linked);
  stopWhenCallEndsCheck->setChecked(view.stopWhenCallEnds);
  stopWhenCallEndsCheck->setEnabled(linked);
  echoCancellationCheck->setChecked(view.echoCancellation);
  echoCancellationCheck->setEnabled(linked);
  noiseSuppressionCheck->setChecked(view.noiseSuppression);
  noiseSuppressionCheck->setEnabled(linked);
  // An empty startAtLogin hides the check box and leaves it unchecked.
  startAtLoginCheck->setVisible(view.startAtLogin.has_value());
  startAtLoginCheck->setChecked(view.startAtLogin.value_or(false));
  showShortcut(view.shortcut);
  // Any error from an earlier save is cleared by a fresh view.
  errorLabel->clear();
  errorLabel->hide();
}

// The key where one is bound, Add where none is, the command where only the
// user can bind it; nothing where no key can reach the program.
void SettingsWindow::showShortcut(const ShortcutView& shortcut) {
  using Way = ShortcutView::Way;
  // For example, portal with trigger "Ctrl+F9" shows the key with Change and Remove. Keybinding
  // without a trigger shows only Add. Command shows the instruction and the command, with no
  // buttons, even when a trigger is present.
  const bool offered = shortcut.way != Way::none;
  const bool bound = shortcut.trigger.has_value() && shortcut.way != Way::command;
  const bool command = shortcut.way == Way::command;
  shortcutTitle->setVisible(offered);
  shortcutLabel->setVisible(bound || command);
  shortcutLabel->setText(command ? u"Bind this command to a key in your desktop's keyboard settings:"_s
                         : shortcut.trigger && !shortcut.trigger->isEmpty() ? *shortcut.trigger
                                                                            : u"No key set"_s);
  shortcutCommandLabel->setVisible(command);
  shortcutCommandLabel->setText(shortcut.command);
  addShortcutButton->setVisible(offered && !command && !bound);
  changeShortcutButton->setVisible(bound && shortcut.way == Way::portal);
  removeShortcutButton->setVisible(bound);
}

void SettingsWindow::offerToMoveWaiting(int count) {
  // A count of 1 takes the singular form. For example, 3 gives "Move 3 waiting recordings to the
  // new folder?".
  moveQuestion->ask(count == 1 ? u"Move 1 waiting recording to the new folder?"_s
                               : u"Move %1 waiting recordings to the new folder?"_s.arg(count));
}

void SettingsWindow::askToUnlink() {
  // During a recording or upload, confirming sends afterTheUpload and "Keep for later" sends now,
  // through the handlers in the constructor. Otherwise the question has no alternative answer.
  switch (m_underWay) {
    case UnderWay::recording:
      return unlinkQuestion->ask(u"A recording is under way. Unlink this device after it?"_s, u"Stop && Upload first"_s,
                                 u"Keep for later"_s);
    case UnderWay::uploading:
      return unlinkQuestion->ask(u"An upload is under way. Unlink this device after it?"_s, u"Upload first"_s,
                                 u"Keep for later"_s);
    default:
      return unlinkQuestion->ask(u"Unlink this device from your account? Recording and uploading need a new link."_s,
                                 u"Unlink"_s, QString());
  }
}

void SettingsWindow::focusFirstSetting() {
  // Tries the keep-recordings box, then start at login, then the configuration button. isVisibleTo
  // measures visibility against this window, so the check works before the window is shown. If
  // none is visible and enabled, focus is left unchanged.
  for (QWidget* setting : std::initializer_list<QWidget*>{keepRecordingsCheck, startAtLoginCheck, openConfigButton}) {
    if (setting->isVisibleTo(this) && setting->isEnabled()) return setting->setFocus(Qt::OtherFocusReason);
  }
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  // The platform's cancel key, usually Escape, closes the window. All other keys go to QWidget.
  if (event->matches(QKeySequence::Cancel)) return (void)close();
  QWidget::keyPressEvent(event);
}

void SettingsWindow::showError(const QString& message) {
  errorLabel->setText(message);
  // The message stays until the next showSettings clears it.
  errorLabel->show();
}

}  // namespace velto
