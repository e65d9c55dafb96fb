/*
 * Builds the tray's right-click menu and keeps it in step with the program's state. The
 * constructor creates each action once, in menu order. Most items are wired straight to a signal.
 * Start/stop and pause go through lambdas that choose between two signals using flags that
 * update() sets. update() also rewrites texts, visibility, enabled state and the check mark. So a
 * click asks for whatever the state last passed to update() allows.
 */
#include "ui/TrayMenu.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace velto {

TrayMenu::TrayMenu(QObject* parent) : QObject(parent), m_menu(new QMenu) {
  // Appends an action, names it and forwards its triggered signal to the given member signal, so
  // the order of calls here is the order of the menu.
  auto add = [this](const QString& name, const QString& text, void (TrayMenu::*signal)()) {
    QAction* action = m_menu->addAction(text);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, signal);
    return action;
  };
  startStopAction = m_menu->addAction(u"Start Recording"_s);
  startStopAction->setObjectName(u"startStopAction"_s);
  // The choice is made at click time from m_recording; before the first update() it is false, so
  // the item asks to start.
  connect(startStopAction, &QAction::triggered, this, [this] {
    if (m_recording) Q_EMIT stopRequested();
    else Q_EMIT startRequested();
  });
  pauseAction = m_menu->addAction(u"Pause"_s);
  pauseAction->setObjectName(u"pauseAction"_s);
  pauseAction->setVisible(false);  // while recording
  connect(pauseAction, &QAction::triggered, this, [this] {
    if (m_paused) Q_EMIT resumeRequested();
    else Q_EMIT pauseRequested();
  });
  showAction = add(u"showAction"_s, u"Show Velto"_s, &TrayMenu::showRequested);
  retryUploadAction = add(u"retryUploadAction"_s, u"Retry Upload"_s, &TrayMenu::retryUploadRequested);
  uploadWaitingAction = add(u"uploadWaitingAction"_s, u"Upload Waiting Recordings"_s, &TrayMenu::uploadWaitingRequested);
  m_menu->addSeparator();
  openRecordingsFolderAction =
      add(u"openRecordingsFolderAction"_s, u"Open Recordings Folder"_s, &TrayMenu::openRecordingsFolderRequested);
  openMeetingsPageAction = add(u"openMeetingsPageAction"_s, u"Open Meetings Page"_s, &TrayMenu::openMeetingsPageRequested);
  m_menu->addSeparator();
  startAtLoginAction = m_menu->addAction(u"Start at Login"_s);
  startAtLoginAction->setObjectName(u"startAtLoginAction"_s);
  startAtLoginAction->setCheckable(true);
  connect(startAtLoginAction, &QAction::triggered, this, &TrayMenu::startAtLoginToggled);
  settingsAction = add(u"settingsAction"_s, u"Settings…"_s, &TrayMenu::settingsRequested);
  m_menu->addSeparator();
  quitAction = add(u"quitAction"_s, u"Quit"_s, &TrayMenu::quitRequested);
}

// The menu has no parent widget (a tray icon is none), so it is deleted here.
TrayMenu::~TrayMenu() { delete m_menu; }

void TrayMenu::update(const AppState& state, int waitingRecordings, bool linked, std::optional<bool> startAtLogin) {
  const auto* recording = std::get_if<state::Recording>(&state);
  m_recording = recording != nullptr;
  // True only while recording with a pausedAt value; any other state, for example Failed, clears
  // both flags together.
  m_paused = recording && recording->pausedAt;
  const bool ready = std::holds_alternative<state::Ready>(state);
  const auto* failed = std::get_if<state::Failed>(&state);
  // "&&": a single "&" would mark the next letter as the shortcut.
  startStopAction->setText(m_recording ? u"Stop && Upload"_s : u"Start Recording"_s);
  // The Failed pointer counts as true when present, so the item is usable in Recording, Ready and
  // Failed and greyed in every other state, such as Uploading.
  startStopAction->setEnabled(m_recording || ready || failed);
  pauseAction->setVisible(m_recording);
  pauseAction->setText(m_paused ? u"Resume"_s : u"Pause"_s);
  retryUploadAction->setVisible(failed && !failed->unlinked);  // a refused key needs a re-link first
  uploadWaitingAction->setVisible(waitingRecordings > 0);
  // Visibility and usability are separate: with 2 recordings waiting while recording, the item
  // shows but stays disabled until the state is Ready.
  uploadWaitingAction->setEnabled(ready);
  openMeetingsPageAction->setVisible(linked);
  // A nullopt hides the item and leaves it unchecked.
  startAtLoginAction->setVisible(startAtLogin.has_value());
  startAtLoginAction->setChecked(startAtLogin.value_or(false));
}

}  // namespace velto
