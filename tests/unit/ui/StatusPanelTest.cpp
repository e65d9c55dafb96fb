/*
 * Takes a StatusPanel through each app state and checks what it shows, how it sizes and places
 * itself, which signals its buttons send, and how it handles focus, keys, text contrast and screen
 * readers. The fixture owns one panel and a test::PanelView that finds its controls by object
 * name. Its show() always passes details before the state, as the real caller does. everyScene
 * lists every state with its extras, so the contrast, font-size and accessible-name tests all walk
 * the same set. CopiedFeedbackTest shortens the global copied-feedback delay and resets it
 * afterwards.
 */
#include "config/Timing.h"
#include "ui/LevelMeters.h"
#include "ui/LevelMeterView.h"
#include "ui/SeparatorLine.h"
#include "ui/InlineQuestion.h"
#include "ui/StatusPanel.h"
#include "ui/WaitingRecordingsRow.h"
#include "ui/SystemColors.h"

#include "support/PanelView.h"
#include "support/Printers.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// A configured account that differs only in its server string; the subtitle tests check how the
// host is taken from that string.
AppConfig account(const QString& server) {
  AppConfig config;
  config.licenseKey = u"key"_s;
  config.email = u"ada@example.com"_s;
  config.server = server;
  return config;
}

// What a button shows, without Qt's doubled mnemonic marker.
QString shownText(const QPushButton* button) { return QString(button->text()).replace(u"&&"_s, u"&"_s); }
// The WindowText role is what a QLabel paints with, and it is compared against the ui::textColor
// shades.
QColor textColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// Members are built in declaration order, and ui looks up its controls in panel, so panel must
// stay declared before ui.
class StatusPanelTest : public ::testing::Test {
 protected:
  // isVisibleTo asks whether the widget would show if the panel were shown, so most tests never
  // need to show the panel.
  bool shown(const QWidget* widget) const { return widget->isVisibleTo(&panel); }
  QColor shade(ui::TextShade kind) const { return ui::textColor(kind, panel.palette()); }
  // Gives the height the layout needs at the panel's fixed width. When word-wrapped content makes
  // the layout height-for-width, that height is used; otherwise the plain size hint is. Tests
  // compare panel.height() with it to prove the panel resized itself to its content.
  int fittingHeight() const {
    const QLayout* stack = panel.layout();
    return stack->hasHeightForWidth() ? stack->totalHeightForWidth(panel.panelWidth())
                                      : stack->totalSizeHint().height();
  }
  // The elapsed time is set only for Recording states, so durationLabel reads 01:23 in exactly
  // those states.
  void show(const AppState& state, const QString& title = u"Weekly sync"_s) {
    panel.showDetails({title, u"Ada, Grace"_s});
    panel.showState(state, config);
    if (std::holds_alternative<state::Recording>(state)) panel.showElapsed(u"01:23"_s);
  }
  // newCodeButton belongs to the linking group but shows only after showCodeExpired, so loops over
  // this list treat it apart.
  QList<QWidget*> linkingControls() const {
    return {ui.linkInstructionLabel, ui.codeLabel, ui.openBrowserButton, ui.countdownLabel,
            ui.linkStatusLabel, ui.newCodeButton};
  }
  // The four inputs that lock while a recording is running or uploading. The team and microphone
  // menus are checked in their own tests.
  QList<QWidget*> formControls() const {
    return {ui.titleField, ui.speakersField, ui.confidentialityMenu, ui.visibilityMenu};
  }
  // setCurrentText changes the selection without emitting QComboBox::activated. Tests that need a
  // pick to count as the user's emit activated themselves.
  void chooseConfidentiality(const QString& title) { ui.confidentialityMenu->setCurrentText(title); }
  void chooseVisibility(const QString& title) { ui.visibilityMenu->setCurrentText(title); }

  // Passed to every showState call made through show(). Tests that need another account call
  // panel.showState directly.
  std::optional<AppConfig> config = account(u"https://app.velto.example:8443"_s);
  StatusPanel panel;
  test::PanelView ui{panel};
  // Two teams give the team menu a real choice. With one team or none it stays disabled (see
  // TeamRowFollowsTheTeamListAndVisibility).
  const QList<Team> twoTeams{{u"t-1"_s, u"Research"_s}, {u"t-2"_s, u"Sales"_s}};
};

// Tests find every control by its object name (test::PanelView fails on a
// missing one): no two may share one.
TEST_F(StatusPanelTest, BuildsEveryControlUniquelyNamedWithItsInitialContent) {
  // Only names given by the panel's code are counted; Qt names its own internal children with a
  // qt_ prefix.
  QStringList names;
  for (const QWidget* widget : panel.findChildren<QWidget*>())
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(u"qt_"_s)) names << widget->objectName();
  // An almost empty list would pass the uniqueness check trivially, so the count must pass a floor
  // first.
  EXPECT_GT(names.size(), 30);
  // removeDuplicates returns how many entries it dropped, so 0 means each name occurs once;
  // otherwise all names are printed to find the clash.
  EXPECT_EQ(names.removeDuplicates(), 0) << names.join(u", "_s).toStdString();

  EXPECT_EQ(ui.titleLabel->text(), u"Velto"_s);
  EXPECT_EQ(ui.titleField->placeholderText(), u"Meeting title"_s);
  EXPECT_EQ(ui.speakersField->placeholderText(), u"Alice, Bob"_s);
  EXPECT_EQ(ui.durationLabel->text(), u"00:00"_s);
  EXPECT_EQ(shownText(ui.actionButton), u"Start Recording"_s);
  EXPECT_EQ(ui.linkInstructionLabel->text(), u"Enter this code on the website\nto link your device:"_s);
  EXPECT_EQ(ui.linkStatusLabel->text(), u"Waiting for link..."_s);
  EXPECT_EQ(shownText(ui.openBrowserButton), u"Open https://app.velto.example/link"_s);
  EXPECT_EQ(shownText(ui.settingsButton), u"Settings…"_s);
  EXPECT_EQ(ui.levelMeters->microphone->level(), 0.0f);
  EXPECT_EQ(ui.levelMeters->callAudio->level(), 0.0f);
  EXPECT_EQ(ui.levelMeters->microphone->height(), 6);
  EXPECT_EQ(ui.teamMenu->count(), 0);
  const QStringList confidentiality{u"Internal"_s, u"Confidential"_s, u"Restricted"_s};
  const QStringList visibility{u"Personal"_s, u"Team"_s, u"Organisation"_s};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ui.confidentialityMenu->itemText(i), confidentiality[i]);
    EXPECT_EQ(ui.visibilityMenu->itemText(i), visibility[i]);
  }
  // A ratio rather than a point size keeps the check independent of the desktop font: 28 / 13 ≈
  // 2.154, within 0.01.
  EXPECT_NEAR(ui.durationLabel->font().pointSizeF() / QApplication::font().pointSizeF(), 28 / 13.0, 0.01)
      << "the clock at 28 where the desktop's font is 13";
  EXPECT_TRUE(ui.codeLabel->font().bold());
  EXPECT_EQ(textColour(ui.linkStatusLabel), shade(ui::TextShade::secondary));

  // Before any state arrives, the linking, recording and recovery controls are hidden. The team
  // menu is hidden too, because it has no teams until organisation defaults arrive.
  for (QWidget* hidden : linkingControls() + QList<QWidget*>{ui.cancelButton, ui.levelMeters, ui.durationLabel,
                                                               ui.statusLabel, ui.recoveryRow, ui.teamMenu}) {
    EXPECT_FALSE(shown(hidden)) << hidden->objectName().toStdString();
  }
  for (QWidget* visible : QList<QWidget*>{ui.titleLabel, ui.formGrid, ui.actionButton, ui.sep2,
                                          ui.quitButton, ui.confidentialityMenu}) {
    EXPECT_TRUE(shown(visible)) << visible->objectName().toStdString();
  }
  // The panel takes its width from panelWidth() when it is built, not on first show.
  EXPECT_EQ(panel.width(), panel.panelWidth());
}

TEST_F(StatusPanelTest, ShowsEachStateWithItsTextsColoursAndControls) {
  const TimePoint now = std::chrono::system_clock::now();
  // One row per state. An empty heading means the title must keep its previous text, and an empty
  // action or status means that control is hidden.
  struct Case {
    AppState state;
    QString heading;  // empty: left as it was
    std::optional<QString> action;  // nothing: hidden
    bool actionEnabled;
    std::optional<QString> status;
    QColor statusColour;
    // Each of these flags is the expected visibility of a group, except formEnabled, which says
    // whether the form inputs accept edits.
    bool form, footer, recordingControls, recoveryRow, linking, formEnabled;
  };
  const QColor secondary = shade(ui::TextShade::secondary), red = shade(ui::TextShade::error),
               green = shade(ui::TextShade::success);
  // The two Recording rows differ only in a third value. The loop works out whether the recording
  // is paused from pausedAt, so both the Pause and Resume labels are covered.
  const QList<Case> cases{
      {state::NotConfigured{u"Can't reach server. Check your connection."_s}, {}, {}, false,
       u"Can't reach server. Check your connection."_s, red, false, true, false, false, false, true},
      {state::Linking{u"ABCD-1234"_s, u"dev-1"_s, now + 10min}, u"Link Device"_s, {}, false, {}, {}, false, true,
       false, false, true, true},
      {state::LinkSuccess{u"ada@example.com"_s}, u"Device Linked"_s, {}, false, u"Linked to ada@example.com"_s,
       green, false, false, false, false, false, true},
      {state::Recording{now, u"/tmp/velto-1.m4a"_s}, {}, u"■  Stop & Upload"_s, true, {}, {}, true, false, true,
       false, false, false},
      {state::Recording{now - 1min, u"/tmp/velto-1.m4a"_s, now}, {}, u"■  Stop & Upload"_s, true, {}, {}, true,
       false, true, false, false, false},
      {state::UploadSuccess{u"Weekly sync"_s}, {}, {}, false, u"Uploaded: Weekly sync"_s, green, false,
       false, false, false, false, true},
      {state::Failed{u"Upload failed: timed out"_s, u"/tmp/velto-1.m4a"_s, now, u"Weekly sync"_s}, {}, {}, false,
       u"Upload failed: timed out"_s, red, true, true, false, true, false, true},
      {state::Ready{}, u"Velto"_s, u"Start Recording"_s, true, {}, {}, true, true, false, false, false, true},
      {state::Uploading{}, {}, u"Uploading…"_s, false, u"Uploading to server…"_s, secondary, true, false, false, false,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.index());
    // A marker text, so a state that leaves the heading alone can be told apart from one that sets
    // it.
    ui.titleLabel->setText(u"Previous"_s);
    show(c.state);

    EXPECT_EQ(ui.titleLabel->text(), c.heading.isEmpty() ? u"Previous"_s : c.heading);
    EXPECT_EQ(shown(ui.actionButton), c.action.has_value());
    if (c.action) {
      EXPECT_EQ(shownText(ui.actionButton), *c.action);
      EXPECT_EQ(ui.actionButton->isEnabled(), c.actionEnabled);
    }
    EXPECT_EQ(shown(ui.statusLabel), c.status.has_value());
    if (c.status) {
      EXPECT_EQ(ui.statusLabel->text(), *c.status);
      EXPECT_EQ(textColour(ui.statusLabel), c.statusColour);
    }
    EXPECT_EQ(shown(ui.formGrid), c.form);
    // Quit stays while recording and uploading, so quitting can ask about the recording.
    const bool quitOnly = std::holds_alternative<state::Recording>(c.state) || std::holds_alternative<state::Uploading>(c.state);
    // sep2 sits above the footer buttons, so it shows whenever Quit does, including the Quit-only
    // states.
    EXPECT_EQ(shown(ui.sep2), c.footer || quitOnly);
    EXPECT_EQ(shown(ui.settingsButton), c.footer);
    EXPECT_EQ(shown(ui.startAtLoginCheck), c.footer);
    EXPECT_EQ(shown(ui.quitButton), c.footer || quitOnly);
    EXPECT_EQ(shown(ui.cancelButton), c.recordingControls);
    EXPECT_EQ(shown(ui.pauseButton), c.recordingControls);
    // get_if returns null for every other state, so paused is false there and the pause text is
    // checked only while recording.
    const auto* recording = std::get_if<state::Recording>(&c.state);
    const bool paused = recording && recording->pausedAt;
    EXPECT_EQ(shown(ui.pausedLabel), paused);
    if (recording) {
      EXPECT_EQ(ui.pauseButton->text(), paused ? u"Resume"_s : u"Pause"_s);
    }
    EXPECT_EQ(shown(ui.levelMeters), c.recordingControls);
    EXPECT_EQ(shown(ui.durationLabel), c.recordingControls);
    EXPECT_EQ(shown(ui.recoveryRow), c.recoveryRow);
    EXPECT_EQ(shown(ui.uploadProgressBar), std::holds_alternative<state::Uploading>(c.state));
    EXPECT_EQ(shown(ui.cancelUploadButton), std::holds_alternative<state::Uploading>(c.state));
    for (QWidget* control : linkingControls()) {
      // No state shows newCodeButton by itself; only showCodeExpired does.
      EXPECT_EQ(shown(control), c.linking && control != ui.newCodeButton) << control->objectName().toStdString();
    }
    for (QWidget* control : formControls()) {
      EXPECT_EQ(control->isEnabled(), c.formEnabled) << control->objectName().toStdString();
    }
    EXPECT_EQ(panel.width(), panel.panelWidth());
    // A panel that was never shown as a window fits its content after every state. The window-mode
    // exception is tested in AsAWindowItKeepsItsSizeAsAPopupItFits.
    EXPECT_EQ(panel.height(), fittingHeight());
  }
}

TEST_F(StatusPanelTest, LinkingShowsTheCodeAndWaitingText) {
  show(state::Linking{u"WXYZ-7788"_s, u"dev-1"_s, std::chrono::system_clock::now()});
  EXPECT_EQ(ui.codeLabel->text(), u"WXYZ-7788"_s);
  EXPECT_EQ(ui.linkStatusLabel->text(), u"Waiting for link..."_s);
  EXPECT_EQ(textColour(ui.linkStatusLabel), shade(ui::TextShade::secondary));
}

TEST_F(StatusPanelTest, RecordingShowsTheDurationText) {
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s});
  EXPECT_EQ(ui.durationLabel->text(), u"01:23"_s);
}

TEST_F(StatusPanelTest, SubtitleNamesTheAccountAndServerHost) {
  // A URL keeps only its host, dropping port and path. A string that yields no host is shown as
  // given, and no account reads Not configured.
  const QList<std::pair<std::optional<AppConfig>, QString>> cases{
      {std::nullopt, u"Not configured"_s},
      {account(u"https://velto.io:8443/api"_s), u"ada@example.com · velto.io"_s},
      {account(u"no host"_s), u"ada@example.com · no host"_s},
  };
  // The tooltip always holds the full text, so both are compared while the text is short enough to
  // show whole.
  for (const auto& [cfg, expected] : cases) {
    panel.showState(state::Ready{}, cfg);
    EXPECT_EQ(ui.subtitleLabel->toolTip(), expected);
    EXPECT_EQ(ui.subtitleLabel->text(), expected);
  }
  // Too long for the panel: cut at the tail, whole in the tooltip.
  panel.showState(state::Ready{}, account(u"https://a-very-long-host-name.eu-central.velto.example"_s));
  EXPECT_TRUE(ui.subtitleLabel->text().endsWith(u"…"_s));
  // The tooltip ends with the whole host even though the label text was elided.
  EXPECT_TRUE(ui.subtitleLabel->toolTip().endsWith(u"eu-central.velto.example"_s));
}

// Only a refused key (the coordinator's 401 flag) offers Re-link, whatever a
// service wrote into its error text; and that text is never markup.
TEST_F(StatusPanelTest, OnlyARefusedKeyOffersRelinkInsteadOfRetry) {
  const TimePoint now = std::chrono::system_clock::now();
  const QList<std::tuple<QString, bool>> cases{
      {u"This device has been unlinked. Re-link to continue."_s, true},
      {u"Server error 500: device unlinked, please re-link"_s, false},
      {u"Server error 500: <font color=green>Uploaded</font>"_s, false},
  };
  for (const auto& [message, unlinked] : cases) {
    // The fifth Failed value is the unlinked flag. The other Failed states in this file leave it
    // out and get Retry.
    show(state::Failed{message, u"/tmp/a.m4a"_s, now, u"T"_s, unlinked});
    // With PlainText, the <font> tag in the third message shows literally instead of turning the
    // text green.
    EXPECT_EQ(ui.statusLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(ui.statusLabel->text(), message);
    EXPECT_EQ(shown(ui.relinkButton), unlinked) << message.toStdString();
    EXPECT_EQ(shown(ui.retryButton), !unlinked) << message.toStdString();
    EXPECT_TRUE(shown(ui.newRecordingButton));
  }
}

// Choosing Restricted forces Personal, locks the visibility menu, hides the team row and clears
// teamID. The lock outlasts a state change, and lifting it unlocks the menu without bringing back
// Team.
TEST_F(StatusPanelTest, RestrictedForcesPersonalAndLocksVisibilityUntilLifted) {
  panel.applyOrgDefaults(u"team"_s, u"internal"_s, twoTeams);
  // Team visibility with teams shows the team row, so the test can then see Restricted hide it.
  ASSERT_TRUE(ui.formGridTeamRow.isVisible());

  chooseConfidentiality(u"Restricted"_s);
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Personal"_s);
  EXPECT_FALSE(ui.visibilityMenu->isEnabled());
  EXPECT_FALSE(ui.formGridTeamRow.isVisible());
  EXPECT_EQ(panel.details().teamID, std::nullopt);

  // A state change does not unlock the visibility of a restricted recording.
  show(state::Ready{});
  EXPECT_FALSE(ui.visibilityMenu->isEnabled());
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Personal"_s);

  chooseConfidentiality(u"Internal"_s);
  EXPECT_TRUE(ui.visibilityMenu->isEnabled());
  // The forced Personal stays after the lock is lifted, so a restricted recording never turns back
  // into a team one by itself.
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Personal"_s);
  EXPECT_FALSE(ui.formGridTeamRow.isVisible());
}

// Lower-case values pick matching menu items. Unknown values ('everyone', 'secret') leave the
// previous choice, and 'restricted' locks visibility just as choosing it by hand does.
TEST_F(StatusPanelTest, OrgDefaultsSelectKnownValuesAndIgnoreUnknownOnes) {
  panel.applyOrgDefaults(u"organisation"_s, u"confidential"_s, {});
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Organisation"_s);
  EXPECT_EQ(ui.confidentialityMenu->currentText(), u"Confidential"_s);
  panel.applyOrgDefaults(u"everyone"_s, u"secret"_s, {});
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Organisation"_s);
  EXPECT_EQ(ui.confidentialityMenu->currentText(), u"Confidential"_s);
  panel.applyOrgDefaults(u"personal"_s, u"restricted"_s, {});
  EXPECT_FALSE(ui.visibilityMenu->isEnabled());
}

// The organisation's defaults can arrive after the user has picked: a pick stays.
TEST_F(StatusPanelTest, LateDefaultsKeepWhatTheUserChose) {
  show(state::Ready{});
  panel.applyOrgDefaults(u"personal"_s, u"internal"_s, twoTeams);
  // chooseVisibility alone would not count as a pick, hence the explicit activated signals after
  // it and after the team change.
  chooseVisibility(u"Team"_s);
  Q_EMIT ui.visibilityMenu->activated(ui.visibilityMenu->currentIndex());
  ui.teamMenu->setCurrentIndex(1);
  Q_EMIT ui.teamMenu->activated(1);
  // Board now comes first, so index 1 points at Research. teamID stays t-2, so the pick is
  // followed by its ID and not by its position.
  panel.applyOrgDefaults(u"personal"_s, u"confidential"_s, QList<Team>{{u"t-0"_s, u"Board"_s}} + twoTeams);
  EXPECT_EQ(ui.visibilityMenu->currentText(), u"Team"_s) << "the user's pick";
  EXPECT_EQ(ui.confidentialityMenu->currentText(), u"Confidential"_s) << "not picked: the new default";
  EXPECT_EQ(panel.details().teamID, u"t-2"_s) << "the same team, wherever it is in the new list";
}

TEST_F(StatusPanelTest, TeamRowFollowsTheTeamListAndVisibility) {
  struct Case {
    QList<Team> teams;
    QStringList items;
    bool enabled;
    std::optional<QString> selected;
  };
  // No teams gives one disabled placeholder and no teamID. One team is selected but disabled,
  // since there is nothing to choose. Two teams enable the menu with the first selected.
  const QList<Case> cases{
      {{}, {u"(No teams available)"_s}, false, std::nullopt},
      {{{u"t-1"_s, u"Research"_s}}, {u"Research"_s}, false, u"t-1"_s},
      {twoTeams, {u"Research"_s, u"Sales"_s}, true, u"t-1"_s},
  };
  for (const Case& c : cases) {
    panel.applyOrgDefaults(u"team"_s, u"internal"_s, c.teams);
    QStringList items;
    for (int i = 0; i < ui.teamMenu->count(); ++i) items << ui.teamMenu->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_TRUE(ui.formGridTeamRow.isVisible());
    EXPECT_EQ(ui.teamMenu->isEnabled(), c.enabled);
    EXPECT_EQ(panel.details().teamID, c.selected);
  }

  // teamID follows the menu's current item even without an activated signal.
  ui.teamMenu->setCurrentIndex(1);
  EXPECT_EQ(panel.details().teamID, u"t-2"_s);
  const int withTeamRow = panel.height();
  chooseVisibility(u"Personal"_s);
  EXPECT_FALSE(ui.formGridTeamRow.isVisible());
  EXPECT_EQ(panel.details().teamID, std::nullopt);
  // The panel resizes as soon as the team row hides, and it comes back to the same height when the
  // row returns.
  EXPECT_LT(panel.height(), withTeamRow) << "the panel shrinks to fit";
  chooseVisibility(u"Team"_s);
  EXPECT_EQ(panel.height(), withTeamRow);
}

// A long device name never widens the panel; no inputs known, no menu.
TEST_F(StatusPanelTest, MicrophoneMenuFitsThePanelAndHidesWithoutInputs) {
  const int width = panel.width();
  // A single long device name must not widen the panel; the row shows, and the chosen ID is 'a'.
  panel.setMicrophones({{u"a"_s, u"Family 17h/19h HD Audio Controller Analog Stereo Microphone"_s}}, u"a"_s);
  EXPECT_TRUE(ui.formGridMicrophoneRow.isVisible());
  EXPECT_EQ(panel.details().microphone, u"a"_s);
  EXPECT_EQ(panel.width(), width);
  // With an empty list the row hides, but the chosen ID is kept in details().
  panel.setMicrophones({}, u"a"_s);
  EXPECT_FALSE(ui.formGridMicrophoneRow.isVisible());
  EXPECT_EQ(panel.details().microphone, u"a"_s) << "kept for when it is back; the back end records the default meanwhile";
}

// The team menu locks while recording and uploading. Defaults applied during the upload must not
// unlock it; only a return to Ready does.
TEST_F(StatusPanelTest, TeamChoiceIsUnlockedAgainAfterARecording) {
  panel.applyOrgDefaults(u"team"_s, u"internal"_s, twoTeams);
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s});
  EXPECT_FALSE(ui.teamMenu->isEnabled());
  show(state::Uploading{});
  EXPECT_FALSE(ui.teamMenu->isEnabled());
  panel.applyOrgDefaults(u"team"_s, u"internal"_s, twoTeams);  // late defaults keep the lock
  EXPECT_FALSE(ui.teamMenu->isEnabled());
  EXPECT_FALSE(ui.visibilityMenu->isEnabled());
  show(state::Ready{});
  EXPECT_TRUE(ui.teamMenu->isEnabled());
}

// While recording the fields are locked: an empty one shows no example,
// which would read as what was recorded; ready again, the examples are back.
TEST_F(StatusPanelTest, ALockedEmptyFieldShowsNoExample) {
  // Speakers are cleared both before and after the state change, so the check sees an empty locked
  // field whatever showDetails filled in.
  panel.showDetails({u"Weekly sync"_s, {}});
  ui.speakersField->clear();
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s}, u"Weekly sync"_s);
  ui.speakersField->clear();
  EXPECT_FALSE(ui.speakersField->isEnabled());
  // Both placeholders are removed while locked, so an empty field looks empty rather than showing
  // an example.
  EXPECT_TRUE(ui.speakersField->placeholderText().isEmpty());
  EXPECT_TRUE(ui.titleField->placeholderText().isEmpty());
  show(state::Ready{});
  EXPECT_EQ(ui.speakersField->placeholderText(), u"Alice, Bob"_s);
  EXPECT_EQ(ui.titleField->placeholderText(), u"Meeting title"_s);
}

TEST_F(StatusPanelTest, CountdownShowsMinutesAndTwoDigitSeconds) {
  // Minutes are not padded and seconds always take two digits: 125 s gives 2:05, and 1 s gives
  // 0:01.
  const QList<std::pair<int, QString>> cases{{59, u"Code expires in 0:59"_s},
                                             {125, u"Code expires in 2:05"_s},
                                             {600, u"Code expires in 10:00"_s},
                                             {1, u"Code expires in 0:01"_s}};
  for (const auto& [seconds, expected] : cases) {
    panel.updateCountdown(seconds);
    EXPECT_EQ(ui.countdownLabel->text(), expected);
  }
}

TEST_F(StatusPanelTest, ExpiredCodeOffersANewOneUntilTheNextCodeArrives) {
  show(state::Linking{u"ABCD"_s, u"dev"_s, std::chrono::system_clock::now()});
  panel.showCodeExpired();
  EXPECT_EQ(ui.linkStatusLabel->text(), u"Code expired"_s);
  // The expired message uses the warning shade, while waiting uses secondary.
  EXPECT_EQ(textColour(ui.linkStatusLabel), shade(ui::TextShade::warning));
  EXPECT_FALSE(shown(ui.countdownLabel));
  EXPECT_TRUE(shown(ui.newCodeButton));

  int requests = 0;
  // The check runs as the signal fires, so the button must disable itself before it emits; a
  // second click then cannot ask twice.
  QObject::connect(&panel, &StatusPanel::newCodeRequested, [&] {
    EXPECT_FALSE(ui.newCodeButton->isEnabled());
    ++requests;
  });
  QTest::mouseClick(ui.newCodeButton, Qt::LeftButton);
  EXPECT_EQ(requests, 1);

  // A new code re-enables the button and hides it again, and the countdown comes back.
  show(state::Linking{u"EFGH"_s, u"dev"_s, std::chrono::system_clock::now()});
  EXPECT_EQ(ui.linkStatusLabel->text(), u"Waiting for link..."_s);
  EXPECT_TRUE(shown(ui.countdownLabel));
  EXPECT_FALSE(shown(ui.newCodeButton));
  EXPECT_TRUE(ui.newCodeButton->isEnabled());
}

TEST_F(StatusPanelTest, UpdatesNeverOverwriteWhatTheUserIsTyping) {
  // The panel must be the active window, so setFocus gives a field real focus, which the panel
  // uses to tell an edit in progress.
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  show(state::Ready{}, u"Default title"_s);
  EXPECT_EQ(ui.titleField->text(), u"Default title"_s);
  EXPECT_EQ(ui.speakersField->text(), u"Ada, Grace"_s);

  ui.titleField->setFocus();
  ui.titleField->clear();
  QTest::keyClicks(ui.titleField, u"Board review"_s);
  // A new default title arrives while the user's own text is in the field, and it is ignored.
  show(state::Ready{}, u"Meeting 2026-01-01 10:00"_s);
  EXPECT_EQ(ui.titleField->text(), u"Board review"_s);

  ui.speakersField->setFocus();
  QTest::keyClick(ui.speakersField, Qt::Key_End);
  QTest::keyClicks(ui.speakersField, u", Linus"_s);
  // The speakers field has focus, so the different speakers are not applied, and the appended ",
  // Linus" stays.
  panel.showDetails({{}, u"Someone else"_s});
  panel.showState(state::Ready{}, config);
  EXPECT_EQ(ui.speakersField->text(), u"Ada, Grace, Linus"_s);
  // Not being edited, and an empty title never clears it.
  EXPECT_EQ(ui.titleField->text(), u"Board review"_s);
}

// Each state puts the focus on what it asks of the user, and a state without
// one on the panel itself: Return is never one key away from quitting.
TEST_F(StatusPanelTest, EachStateFocusesItsMainActionNeverQuit) {
  const TimePoint now = std::chrono::system_clock::now();
  const struct {
    AppState state;
    std::function<void()> then;
    // The object name of the widget expected to hold focus; statusPanel is the panel's own name,
    // used when a state has nothing to act on.
    QString focused;
  } cases[]{
      {state::NotConfigured{u"Can't reach the service."_s, true}, {}, u"tryAgainButton"_s},
      {state::NotConfigured{u"Starting..."_s}, {}, u"statusPanel"_s},
      {state::Linking{u"ABCD"_s, u"dev"_s, now}, {}, u"openBrowserButton"_s},
      {state::Linking{u"ABCD"_s, u"dev"_s, now}, [&] { panel.showCodeExpired(); }, u"newCodeButton"_s},
      {state::LinkSuccess{u"ada@example.com"_s}, {}, u"statusPanel"_s},
      {state::Ready{}, {}, u"actionButton"_s},
      {state::Recording{now, u"/tmp/a.m4a"_s}, {}, u"actionButton"_s},
      {state::Uploading{}, {}, u"statusPanel"_s},
      {state::UploadSuccess{u"T"_s}, {}, u"statusPanel"_s},
      {state::Failed{u"Upload failed"_s, u"/tmp/a.m4a"_s, now, u"T"_s}, {}, u"retryButton"_s},
      {state::Failed{u"Unlinked"_s, u"/tmp/a.m4a"_s, now, u"T"_s, true}, {}, u"relinkButton"_s},
  };
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  for (const auto& c : cases) {
    // Another kind of state before, its focus left on Quit.
    show(std::holds_alternative<state::Uploading>(c.state) ? AppState{state::Ready{}} : AppState{state::Uploading{}});
    ui.quitButton->setFocus();
    show(c.state);
    if (c.then) c.then();
    // ASSERT stops the test here, so objectName is never called on a null focus widget.
    ASSERT_TRUE(panel.focusWidget()) << c.focused.toStdString();
    EXPECT_EQ(panel.focusWidget()->objectName(), c.focused) << "state " << c.state.index();
  }
  // The same state again leaves the focus where the user put it.
  show(state::Ready{});
  ui.titleField->setFocus();
  show(state::Ready{});
  EXPECT_EQ(panel.focusWidget(), ui.titleField);
  // Opening the panel again starts at the main action.
  panel.hide();
  panel.showAsWindow();
  // Reopening resets focus to the main action, even though the user left it in the title field.
  EXPECT_EQ(panel.focusWidget(), ui.actionButton);
}

// As a window the panel keeps the tallest height it needed, its content at
// the top, instead of jumping about with every state; as a popup at the tray
// it fits what it shows.
TEST_F(StatusPanelTest, AsAWindowItKeepsItsSizeAsAPopupItFits) {
  const TimePoint now = std::chrono::system_clock::now();
  panel.showAsWindow();
  show(state::Recording{now, u"/tmp/a.m4a"_s});
  const int recording = panel.height();
  for (const AppState& state : {AppState{state::Uploading{}}, AppState{state::UploadSuccess{u"T"_s}}, AppState{state::Ready{}}}) {
    show(state);
    // As a window the height never drops below the tallest state seen so far, but it still grows
    // when a state needs more than that.
    EXPECT_EQ(panel.height(), std::max(recording, fittingHeight())) << "state " << state.index();
    // Within 40 px of the top: the extra height goes below the content, not above it.
    EXPECT_LT(ui.titleLabel->mapTo(&panel, QPoint(0, 0)).y(), 40) << "the content stays at the top";
  }
  // A maximise button the title bar draws anyway does not change it.
  const QSize size = panel.size();
  panel.setWindowState(Qt::WindowMaximized);
  QCoreApplication::processEvents();
  EXPECT_FALSE(panel.windowState() & Qt::WindowMaximized);
  // The request to maximise is undone, and the size is left exactly as it was.
  EXPECT_EQ(panel.size(), size);

  panel.hide();
  // showAt turns the panel into a popup at the tray icon, where it fits its content again.
  panel.showAt(QRect(1000, 0, 24, 24), QPoint(1012, 12));
  show(state::UploadSuccess{u"T"_s});
  EXPECT_EQ(panel.height(), fittingHeight()) << "a popup fits what it shows";
}

TEST_F(StatusPanelTest, ActionButtonStopsOnlyWhileRecordingAndDisablesItselfFirst) {
  QStringList calls;
  // Checked while each signal fires: the button disables itself before emitting, so a second click
  // cannot send a second start or stop.
  QObject::connect(&panel, &StatusPanel::startRequested, [&] {
    EXPECT_FALSE(ui.actionButton->isEnabled());
    calls << u"start"_s;
  });
  QObject::connect(&panel, &StatusPanel::stopRequested, [&] {
    EXPECT_FALSE(ui.actionButton->isEnabled());
    calls << u"stop"_s;
  });
  show(state::Ready{});
  QTest::mouseClick(ui.actionButton, Qt::LeftButton);
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s});
  EXPECT_TRUE(ui.actionButton->isEnabled());
  QTest::mouseClick(ui.actionButton, Qt::LeftButton);
  // The Failed state in between leads back to Ready, which must enable Start Recording again.
  show(state::Failed{u"x"_s, u"/tmp/a.m4a"_s, {}, u"T"_s});
  show(state::Ready{});
  QTest::mouseClick(ui.actionButton, Qt::LeftButton);
  // Exactly one stop, and only while recording: the clicks in Ready send start each time.
  EXPECT_EQ(calls, (QStringList{u"start"_s, u"stop"_s, u"start"_s}));
}

// Cancel throws a meeting away, so it asks first; only "Discard" discards.
TEST_F(StatusPanelTest, CancelAsksBeforeDiscardingTheRecording) {
  int cancels = 0;
  QObject::connect(&panel, &StatusPanel::cancelRequested, [&] { ++cancels; });
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s});
  QTest::mouseClick(ui.cancelButton, Qt::LeftButton);
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(shown(ui.discardQuestion));
  EXPECT_FALSE(shown(ui.cancelButton));
  EXPECT_EQ(ui.discardQuestion->questionLabel->text(), u"Discard this recording?"_s);
  EXPECT_EQ(ui.discardQuestion->withdrawButton->text(), u"Keep Recording"_s);
  // The safe answer takes focus only while the panel is the active window; this panel was never
  // shown, so that case is exempt.
  EXPECT_TRUE(ui.discardQuestion->withdrawButton->hasFocus() || !panel.isActiveWindow()) << "the safe answer first";
  QTest::mouseClick(ui.discardQuestion->withdrawButton, Qt::LeftButton);
  EXPECT_EQ(cancels, 0);
  EXPECT_TRUE(shown(ui.cancelButton));
  EXPECT_FALSE(shown(ui.discardQuestion));

  QTest::mouseClick(ui.cancelButton, Qt::LeftButton);
  QTest::mouseClick(ui.discardQuestion->confirmButton, Qt::LeftButton);
  EXPECT_EQ(cancels, 1);
  show(state::Ready{});
  // The question closes with the state and never comes back by itself with a new recording.
  EXPECT_FALSE(shown(ui.discardQuestion));
  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/b.m4a"_s});
  EXPECT_TRUE(shown(ui.cancelButton));
  EXPECT_FALSE(shown(ui.discardQuestion)) << "a new recording starts with no question open";
  // The panel refits after the question has opened and closed.
  EXPECT_EQ(fittingHeight(), panel.height());
}

TEST_F(StatusPanelTest, ButtonsReportThroughTheirCallbacks) {
  QStringList calls;
  QObject::connect(&panel, &StatusPanel::retryRequested, [&] { calls << u"retry"_s; });
  QObject::connect(&panel, &StatusPanel::relinkRequested, [&] { calls << u"relink"_s; });
  QObject::connect(&panel, &StatusPanel::newRecordingRequested, [&] { calls << u"new"_s; });
  QObject::connect(&panel, &StatusPanel::settingsRequested, [&] { calls << u"settings"_s; });
  QObject::connect(&panel, &StatusPanel::quitRequested, [&] { calls << u"quit"_s; });
  QObject::connect(&panel, &StatusPanel::openLinkPageRequested, [&] { calls << u"browser"_s; });
  // disablesItself: Retry and Re-link disable on click so they cannot send twice; the other
  // buttons stay usable.
  const QList<std::tuple<QPushButton*, QString, bool>> buttons{
      {ui.retryButton, u"retry"_s, true},       {ui.relinkButton, u"relink"_s, true},
      {ui.newRecordingButton, u"new"_s, false}, {ui.settingsButton, u"settings"_s, false},
      {ui.quitButton, u"quit"_s, false},        {ui.openBrowserButton, u"browser"_s, false}};
  for (const auto& [button, name, disablesItself] : buttons) {
    button->click();
    EXPECT_EQ(calls.last(), name);
    EXPECT_EQ(button->isEnabled(), !disablesItself) << name.toStdString();
  }

  // Nobody listening: the click only has its effect on the panel.
  StatusPanel bare;
  const test::PanelView bareView(bare);
  // The disabling happens inside the panel whether or not any slot is connected to its signals.
  bareView.retryButton->click();
  bareView.actionButton->click();
  EXPECT_FALSE(bareView.retryButton->isEnabled());
  EXPECT_FALSE(bareView.actionButton->isEnabled());
}

class CopiedFeedbackTest : public StatusPanelTest {
 protected:
  // timing() is global, so the 50 ms delay keeps waits short, and TearDown restores the defaults
  // so other tests are not affected.
  void SetUp() override { timing().copiedFeedback = 50ms; }
  void TearDown() override { timing() = Timing{}; }
};

TEST_F(CopiedFeedbackTest, ClickOnTheCodeCopiesThenShowsTheCodeAgain) {
  int copies = 0;
  QObject::connect(&panel, &StatusPanel::codeClicked, [&] {
    // The slot runs before the label changes, so what gets copied is the code and not 'Copied!'.
    EXPECT_EQ(ui.codeLabel->text(), u"ABCD-1234"_s) << "the code is copied before the feedback";
    ++copies;
  });
  show(state::Linking{u"ABCD-1234"_s, u"dev"_s, std::chrono::system_clock::now()});
  QTest::mouseClick(ui.codeLabel, Qt::LeftButton);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(ui.codeLabel->text(), u"Copied!"_s);
  // The restore is due after about 50 ms; 2 s is only a ceiling for polling.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui.codeLabel->text() == u"ABCD-1234"_s; }, 2000));
}

TEST_F(CopiedFeedbackTest, ASecondClickDuringTheFeedbackStillRestoresTheCode) {
  show(state::Linking{u"ABCD-1234"_s, u"dev"_s, std::chrono::system_clock::now()});
  QTest::mouseClick(ui.codeLabel, Qt::LeftButton);
  // A second click during the feedback must not leave 'Copied!' in place for good.
  QTest::mouseClick(ui.codeLabel, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ui.codeLabel->text() == u"ABCD-1234"_s; }, 2000));
  // Waiting past another feedback period checks that no later timer writes 'Copied!' over the
  // restored code.
  QTest::qWait(120);
  EXPECT_EQ(ui.codeLabel->text(), u"ABCD-1234"_s);
}

TEST_F(CopiedFeedbackTest, ANewCodeShownDuringTheFeedbackIsKept) {
  show(state::Linking{u"OLD-CODE"_s, u"dev"_s, std::chrono::system_clock::now()});
  QTest::mouseClick(ui.codeLabel, Qt::LeftButton);
  show(state::Linking{u"NEW-CODE"_s, u"dev"_s, std::chrono::system_clock::now()});
  // 150 ms is past the 50 ms restore, which must not put OLD-CODE back over the newer code.
  QTest::qWait(150);
  EXPECT_EQ(ui.codeLabel->text(), u"NEW-CODE"_s);
}

TEST_F(CopiedFeedbackTest, APanelGoneBeforeTheRestoreIsLeftAlone) {
  // Created with new so the panel can be deleted while its restore is still pending.
  auto* doomed = new StatusPanel;
  doomed->showState(state::Linking{u"ABCD"_s, u"dev"_s, std::chrono::system_clock::now()}, config);
  QTest::mouseClick(test::PanelView(*doomed).codeLabel, Qt::LeftButton);
  delete doomed;
  QTest::qWait(120);  // the pending restore must not touch the deleted panel (ASan would see it)
  SUCCEED();
}

// Recordings that are not on the service show as a row under the form while
// ready; Discard… asks in the row before anything is deleted.
TEST_F(StatusPanelTest, WaitingRecordingsShowWhileReadyAndDiscardAsksFirst) {
  int uploads = 0, discards = 0;
  QObject::connect(&panel, &StatusPanel::uploadWaitingRequested, [&] { ++uploads; });
  QObject::connect(&panel, &StatusPanel::discardWaitingRequested, [&] { ++discards; });
  const test::PanelView::WaitingRow& row = ui.waitingRow;
  show(state::Ready{});
  EXPECT_FALSE(shown(row.row)) << "nothing waiting";
  // One recording uses the singular and three the plural, as the next checks show.
  panel.setWaitingRecordings(1);
  EXPECT_TRUE(shown(row.row));
  EXPECT_EQ(row.waitingLabel->text(), u"1 recording not uploaded"_s);
  panel.setWaitingRecordings(3);
  EXPECT_EQ(row.waitingLabel->text(), u"3 recordings not uploaded"_s);
  for (const AppState& busy : {AppState{state::Recording{std::chrono::system_clock::now(), u"/r.m4a"_s}},
                                AppState{state::Uploading{}}}) {
    show(busy);
    // The row hides while a recording is running or uploading, and it comes back on Ready.
    EXPECT_FALSE(shown(row.row)) << busy.index();
  }
  show(state::Ready{});
  EXPECT_TRUE(shown(row.row));

  row.uploadWaitingButton->click();
  EXPECT_EQ(uploads, 1);
  row.discardWaitingButton->click();
  EXPECT_EQ(discards, 0) << "only asked";
  // The question names the count it was asked about.
  EXPECT_EQ(row.discardQuestion->questionLabel->text(), u"Delete the 3 recordings that were not uploaded from this computer?"_s);
  EXPECT_TRUE(shown(row.discardQuestion->confirmButton));
  EXPECT_FALSE(shown(row.uploadWaitingButton));
  row.discardQuestion->withdrawButton->click();
  EXPECT_TRUE(shown(row.uploadWaitingButton));
  EXPECT_FALSE(shown(row.discardQuestion));
  EXPECT_EQ(discards, 0);
  row.discardWaitingButton->click();
  // A changed count closes an open question, because it named a different number; the next discard
  // asks again.
  panel.setWaitingRecordings(4);  // another one arrived: the question was about three
  EXPECT_FALSE(shown(row.discardQuestion));
  EXPECT_EQ(row.waitingLabel->text(), u"4 recordings not uploaded"_s);
  row.discardWaitingButton->click();
  row.discardQuestion->confirmButton->click();
  EXPECT_EQ(discards, 1);
  // After all the row's opening and closing, the panel still fits its content.
  EXPECT_EQ(fittingHeight(), panel.height());
}

TEST_F(StatusPanelTest, UploadProgressShowsOnlyWhileUploading) {
  // Progress reported before Uploading shows nothing.
  panel.setUploadProgress(10, 100);
  EXPECT_FALSE(shown(ui.uploadProgressBar));
  show(state::Uploading{});
  // A maximum of 0 makes QProgressBar show a busy indicator instead of a fraction.
  EXPECT_EQ(ui.uploadProgressBar->maximum(), 0) << "busy until the first report";
  panel.setUploadProgress(250, 1000);
  // Checked as a ratio, so the bar's internal scale is free: 250 of 1000 is a quarter of the
  // maximum.
  EXPECT_EQ(ui.uploadProgressBar->value() * 4, ui.uploadProgressBar->maximum());
  panel.setUploadProgress(5000, 1000);
  // 5000 of 1000 is clamped to a full bar rather than overflowing it.
  EXPECT_EQ(ui.uploadProgressBar->value(), ui.uploadProgressBar->maximum());
  panel.setUploadProgress(5, 0);
  // A total of 0 goes back to the busy indicator, and the status text does not change with
  // progress.
  EXPECT_EQ(ui.uploadProgressBar->maximum(), 0);
  EXPECT_EQ(ui.statusLabel->text(), u"Uploading to server…"_s);
  show(state::UploadSuccess{u"T"_s});
  panel.setUploadProgress(1000, 1000);
  // Once the upload is over, progress reports no longer show the bar.
  EXPECT_FALSE(shown(ui.uploadProgressBar));
}

TEST_F(StatusPanelTest, PopupStaysAnchoredToAnIconAtTheBottomAsItsHeightChanges) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect icon(screen.center().x(), screen.bottom() - 20, 20, 20);
  show(state::UploadSuccess{u"T"_s});
  panel.showAt(icon, QPoint());
  ASSERT_TRUE(panel.isPopup());
  // QRect::bottom() is top + height − 1, so a gap of 5 means the panel ends 4 px short of the
  // pixel row above the icon.
  EXPECT_EQ(panel.geometry().bottom(), icon.top() - 5);

  show(state::Ready{});  // taller
  // Growing keeps the bottom edge fixed, so the panel moves up; the horizontal centre stays on the
  // icon.
  EXPECT_EQ(panel.geometry().bottom(), icon.top() - 5) << "it grows upwards, away from the icon";
  EXPECT_NEAR(panel.geometry().center().x(), icon.center().x(), 1);
}

// Every state the panel can show, with the extras that add text or controls.
struct Scene {
  // Used in failure messages to name the scene.
  const char* name;
  // Replays the scene on any panel, so fixture tests and stand-alone ones walk the same states.
  std::function<void(StatusPanel&)> show;
};

// Each entry is one state, plus the calls that add text or controls to it, such as notices,
// questions, meters and a full form.
QList<Scene> everyScene() {
  const TimePoint now = std::chrono::system_clock::now();
  // Like the fixture's show: details, then the state with a fixed account, then the elapsed time
  // for Recording, then the scene's own extra step.
  const auto in = [](AppState state, std::function<void(StatusPanel&)> then = {}) {
    return [state, then](StatusPanel& panel) {
      panel.showDetails({u"Weekly sync"_s, u"Ada, Grace"_s});
      panel.showState(state, account(u"https://app.velto.example"_s));
      if (std::holds_alternative<state::Recording>(state)) panel.showElapsed(u"01:23"_s);
      if (then) then(panel);
    };
  };
  // Fills every optional row of the form: the team menu, the microphone menu and two waiting
  // recordings.
  const auto everythingInTheForm = [](StatusPanel& panel) {
    panel.applyOrgDefaults(u"team"_s, u"internal"_s, {{u"t-1"_s, u"Research"_s}, {u"t-2"_s, u"Sales"_s}});
    panel.setMicrophones({{u"usb"_s, u"Jabra Evolve2 65 Mono Headset Microphone"_s}}, u"usb"_s);
    panel.setWaitingRecordings(2);
  };
  return {
      {"not configured", in(state::NotConfigured{u"Can't reach app.velto.example. Check your connection."_s, true})},
      {"linking", in(state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now}, [](StatusPanel& p) { p.updateCountdown(537); })},
      {"code expired", in(state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now}, [](StatusPanel& p) { p.showCodeExpired(); })},
      {"linked", in(state::LinkSuccess{u"ada@example.com"_s})},
      {"ready", in(state::Ready{}, everythingInTheForm)},
      {"ready, asking to delete",
       in(state::Ready{}, [&](StatusPanel& p) {
         everythingInTheForm(p);
         // Scenes get only the panel, so a temporary PanelView finds the button.
         test::PanelView(p).waitingRow.discardWaitingButton->click();
       })},
      {"ready, failed to start",
       in(state::Ready{}, [](StatusPanel& p) { p.showNotice(u"Failed to start recording"_s, StatusPanel::Notice::error); })},
      {"ready, nothing recorded", in(state::Ready{}, [](StatusPanel& p) { p.showNotice(u"Nothing was recorded."_s); })},
      {"ready, browser missing",
       in(state::Ready{}, [](StatusPanel& p) { p.showOpenFailure(u"Couldn't open a browser. Open this address: x"_s); })},
      {"recording", in(state::Recording{now, u"/tmp/a.m4a"_s},
                       [](StatusPanel& p) { p.showLevels({u"Built-in Microphone"_s, u"Speakers"_s}); })},
      {"recording, asking to discard",
       in(state::Recording{now, u"/tmp/a.m4a"_s}, [](StatusPanel& p) { test::PanelView(p).cancelButton->click(); })},
      {"uploading", in(state::Uploading{})},
      {"uploaded", in(state::UploadSuccess{u"Weekly sync"_s})},
      {"failed", in(state::Failed{u"Upload failed: timed out"_s, u"/tmp/a.m4a"_s, now, u"Weekly sync"_s})},
      {"unlinked", in(state::Failed{u"This device has been unlinked."_s, u"/tmp/a.m4a"_s, now, u"T"_s, true})},
  };
}

// What the eye gets from a colour painted over a background.
QColor seen(const QColor& colour, const QColor& background) {
  // Blends the colour over the background by its alpha. For example, black at alpha 0.5 over white
  // gives mid-grey, and that grey is what the contrast is measured on.
  const double a = colour.alphaF();
  return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
                          float(colour.greenF() * a + background.greenF() * (1 - a)),
                          float(colour.blueF() * a + background.blueF() * (1 - a)));
}

// Starts from the application palette, so roles not set here keep their defaults. Buttons take the
// window colour, and the placeholder is the text colour at alpha 128.
QPalette theme(const QColor& window, const QColor& text, const QColor& base) {
  QPalette palette = QApplication::palette();
  QColor placeholder = text;
  placeholder.setAlpha(128);
  for (const auto& [role, colour] : {std::pair{QPalette::Window, window}, {QPalette::WindowText, text},
                                     {QPalette::Base, base}, {QPalette::Text, text}, {QPalette::Button, window},
                                     {QPalette::ButtonText, text}, {QPalette::PlaceholderText, placeholder}})
    palette.setColor(role, colour);
  return palette;
}

// Every text stands out 4.5:1 from what is behind it, in a light and in a dark
// theme, also after the theme changes while the panel shows it.
TEST_F(StatusPanelTest, EveryTextIsReadableInLightAndDarkThemes) {
  const QPalette light = theme(QColor(0xEF, 0xEF, 0xEF), Qt::black, Qt::white);
  const QPalette dark = ui::darkPalette();
  const auto expectReadable = [&](const std::string& where) {
    const QColor window = panel.palette().color(QPalette::Window);
    // The check box is added by hand because only QLabels are collected below; labels with empty
    // text are skipped.
    QList<QWidget*> texts{ui.startAtLoginCheck};
    for (QLabel* label : panel.findChildren<QLabel*>())
      if (!label->text().isEmpty()) texts << label;
    for (QWidget* text : texts) {
      if (!shown(text)) continue;
      // Translucent text colours are judged as blended over the window, against
      // ui::minimumTextContrast.
      EXPECT_GE(ui::contrastRatio(seen(textColour(text), window), window), ui::minimumTextContrast)
          << where << ": " << text->objectName().toStdString() << " " << textColour(text).name().toStdString();
    }
    for (QLineEdit* field : {ui.titleField, ui.speakersField}) {
      // Placeholders are measured against the field's Base colour, not the window's.
      const QColor base = field->palette().color(QPalette::Base);
      EXPECT_GE(ui::contrastRatio(seen(field->palette().color(QPalette::PlaceholderText), base), base),
                ui::minimumTextContrast)
          << where << ": placeholder of " << field->objectName().toStdString();
    }
  };
  for (const Scene& scene : everyScene()) {
    // Each scene runs in both orders, and it is checked again after the palette changes while
    // shown, so colours set at show time must follow the change.
    for (const auto& [before, after, change] : {std::tuple{light, dark, "light, then dark"}, {dark, light, "dark, then light"}}) {
      panel.setPalette(before);
      scene.show(panel);
      expectReadable(scene.name + std::string(" in ") + change);
      panel.setPalette(after);
      expectReadable(scene.name + std::string(" after ") + change);
    }
  }
}

// Whether a label or button shows all of its text on one line (wrapping
// labels wrap instead). A button's style may want it wider than its text.
bool textFits(QWidget* widget) {
  if (const auto* label = qobject_cast<QLabel*>(widget))
    return label->wordWrap() || label->width() >= label->sizeHint().width();
  if (auto* button = qobject_cast<QPushButton*>(widget)) {
    QStyleOptionButton option;
    option.initFrom(button);
    // The style's content rectangle leaves out frame and padding, so the button width alone would
    // overstate the room for text.
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return contents.width() >= button->fontMetrics().horizontalAdvance(shownText(button));
  }
  if (const auto* box = qobject_cast<QCheckBox*>(widget)) return box->width() >= box->sizeHint().width();
  // Other widget types are not checked.
  return true;
}

// A desktop with a larger font gets a larger panel, and at either size no
// caption or button is narrower than its text.
TEST(StatusPanelSize, FollowsTheDesktopFontWithNothingCut) {
  const QFont desktop = QApplication::font();
  // Puts the application font back when the test ends, even on an early ASSERT, since the font is
  // global to later tests.
  const struct Restore {
    QFont font;
    ~Restore() { QApplication::setFont(font); }
  } restore{desktop};
  QList<int> widths;
  QList<double> titleSizes;
  for (const double factor : {1.0, 2.0}) {
    QFont font = desktop;
    font.setPointSizeF(desktop.pointSizeF() * factor);
    QApplication::setFont(font);
    // A new panel per factor, so its size is taken from the font that was current when it was
    // built.
    StatusPanel panel;
    panel.showAsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    widths << panel.width();
    titleSizes << test::PanelView(panel).titleLabel->font().pointSizeF();
    for (const Scene& scene : everyScene()) {
      scene.show(panel);
      QCoreApplication::processEvents();
      for (QWidget* widget : panel.findChildren<QWidget*>()) {
        if (widget->isVisible() && !textFits(widget))
          ADD_FAILURE() << "font x" << factor << ", " << scene.name << ": " << widget->objectName().toStdString();
      }
    }
  }
  // Within 10 %: 2.0 × the font should give about twice the width.
  EXPECT_NEAR(widths[1], 2 * widths[0], widths[0] / 10) << "the panel is as much wider as the font is larger";
  // The title keeps its relative size exactly as the font grows.
  EXPECT_DOUBLE_EQ(titleSizes[1], 2 * titleSizes[0]);
}

// Each caption names its field for screen readers and takes the focus there
// with Alt and its underlined letter.
TEST_F(StatusPanelTest, FormCaptionsNameTheirFieldsAndMoveThereWithAlt) {
  panel.applyOrgDefaults(u"team"_s, u"internal"_s, twoTeams);
  panel.setMicrophones({{u"usb"_s, u"Headset"_s}}, QString());
  show(state::Ready{});
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  const struct {
    QWidget* field;
    QString caption, name;
    QAccessible::Role role;
    Qt::Key key;
  } rows[]{
      {ui.titleField, u"&Title"_s, u"Title"_s, QAccessible::EditableText, Qt::Key_T},
      {ui.speakersField, u"&Speakers"_s, u"Speakers"_s, QAccessible::EditableText, Qt::Key_S},
      {ui.confidentialityMenu, u"Se&nsitivity"_s, u"Sensitivity"_s, QAccessible::ComboBox, Qt::Key_N},
      {ui.visibilityMenu, u"&Visibility"_s, u"Visibility"_s, QAccessible::ComboBox, Qt::Key_V},
      {ui.teamMenu, u"T&eam"_s, u"Team"_s, QAccessible::ComboBox, Qt::Key_E},
      {ui.microphoneMenu, u"&Microphone"_s, u"Microphone"_s, QAccessible::ComboBox, Qt::Key_M},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name.toStdString());
    // Each caption is found by its field's object name followed by 'Label'.
    const auto* caption = panel.findChild<QLabel*>(row.field->objectName() + u"Label"_s);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), row.caption);
    // The buddy is what Alt with the underlined letter gives focus to.
    EXPECT_EQ(caption->buddy(), row.field);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row.field);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), row.role);
    // Screen readers on Linux take a field's caption from its label relation
    // (a menu's own name there is its current choice).
    const auto labels = spoken->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->text(QAccessible::Name), row.name);
    if (row.role == QAccessible::EditableText) {
      // For line edits, the caption must also be the field's own accessible name.
      EXPECT_EQ(spoken->text(QAccessible::Name), row.name);
    }
    // Focus is moved elsewhere first, so each Alt shortcut has to move it itself.
    ui.actionButton->setFocus();
    QTest::keyClick(panel.windowHandle(), row.key, Qt::AltModifier);
    EXPECT_TRUE(row.field->hasFocus()) << "Alt+" << QKeySequence(row.key).toString().toStdString();
  }
  // What the two menus mean shows on hovering and is read out.
  for (QComboBox* menu : {ui.confidentialityMenu, ui.visibilityMenu}) {
    EXPECT_FALSE(menu->toolTip().isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Description), menu->toolTip());
  }
}

// Whatever the state, every control Tab reaches has a name a screen reader can say.
// A screen reader finds the panel as a window named Velto, and reads each
// meter by its name with the level as its value.
TEST_F(StatusPanelTest, AScreenReaderFindsThePanelAndReadsTheMeters) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&panel);
  ASSERT_NE(window, nullptr);
  // A window role rather than a filler, so screen readers list the panel as a window.
  EXPECT_EQ(window->role(), QAccessible::Window) << "not a filler";
  EXPECT_EQ(window->text(QAccessible::Name), u"Velto"_s);
  // Found from the application's root, as a window and as a popup at a tray icon.
  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  for (const bool popup : {false, true}) {
    if (popup) panel.showAt(QRect(600, 0, 22, 22), QPoint(610, 10));
    else panel.showAsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(panel.windowType() == Qt::Popup, popup);
    // The application's interface must list the panel among its children in both modes.
    EXPECT_GE(application->indexOfChild(window), 0) << (popup ? "popup" : "window");
    EXPECT_EQ(window->parent(), application);
    panel.hide();
  }

  show(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s});
  // -25 dB reads as 50 and -160 dB as 0, the same mapping over -50 to 0 dB that LevelMeters uses.
  panel.showLevels({u"Built-in Microphone"_s, u"Speakers"_s, -25.0f, -160.0f});
  const struct {
    QWidget* meter;
    QString name;
    int value;
  } meters[]{{ui.levelMeters->microphone, u"Microphone level"_s, 50}, {ui.levelMeters->callAudio, u"Call audio level"_s, 0}};
  for (const auto& m : meters) {
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(m.meter);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), m.name);
    ASSERT_NE(spoken->valueInterface(), nullptr) << m.name.toStdString();
    EXPECT_EQ(spoken->valueInterface()->currentValue().toInt(), m.value) << m.name.toStdString();
    // The value is read out as a whole number followed by a space and a percent sign.
    EXPECT_EQ(spoken->text(QAccessible::Value), QString::number(m.value) + u" %"_s);
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ui.settingsButton)->text(QAccessible::Description),
            u"Opens the settings window"_s);
}

TEST_F(StatusPanelTest, EveryControlHasAnAccessibleNameInEveryState) {
  for (const Scene& scene : everyScene()) {
    scene.show(panel);
    for (QWidget* control : panel.findChildren<QWidget*>()) {
      // Only visible controls that Tab can reach need a name; others are skipped.
      if (!shown(control) || !(control->focusPolicy() & Qt::TabFocus)) continue;
      QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(spoken, nullptr);
      EXPECT_FALSE(spoken->text(QAccessible::Name).trimmed().isEmpty())
          << scene.name << ": " << control->objectName().toStdString();
    }
  }
  const auto spokenName = [](QWidget* control) {
    return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
  };
  // The action button is named by what it does, without the stop square.
  const TimePoint now = std::chrono::system_clock::now();
  const QList<std::pair<AppState, QString>> actions{{state::Ready{}, u"Start Recording"_s},
                                                    {state::Recording{now, u"/tmp/a.m4a"_s}, u"Stop & Upload"_s},
                                                    {state::Uploading{}, u"Uploading…"_s}};
  for (const auto& [state, name] : actions) {
    show(state);
    EXPECT_EQ(spokenName(ui.actionButton), name);
  }
  // Either answer to a question says what it answers.
  show(state::Recording{now, u"/tmp/a.m4a"_s});
  ui.cancelButton->click();
  // Both answers carry the question as their description, so either one says what it answers.
  for (QPushButton* answer : {ui.discardQuestion->confirmButton, ui.discardQuestion->withdrawButton}) {
    EXPECT_EQ(QAccessible::queryAccessibleInterface(answer)->text(QAccessible::Description),
              u"Discard this recording?"_s);
  }
}

// Tab goes through the controls as they are read, top to bottom and left to
// right, and comes back round to the first.
TEST_F(StatusPanelTest, TabFollowsTheReadingOrder) {
  const TimePoint now = std::chrono::system_clock::now();
  const struct {
    const char* name;
    std::function<void()> show;
    QList<QWidget*> order;
  } cases[]{
      {"ready",
       [&] {
         panel.applyOrgDefaults(u"team"_s, u"internal"_s, twoTeams);
         panel.setMicrophones({{u"usb"_s, u"Headset"_s}}, QString());
         panel.setWaitingRecordings(2);
         show(state::Ready{});
       },
       {ui.titleField, ui.speakersField, ui.confidentialityMenu, ui.visibilityMenu, ui.teamMenu,
        ui.microphoneMenu, ui.actionButton, ui.waitingRow.uploadWaitingButton,
        ui.waitingRow.discardWaitingButton, ui.startAtLoginCheck, ui.settingsButton, ui.quitButton}},
      {"recording, asking to discard",
       [&] {
         show(state::Recording{now, u"/tmp/a.m4a"_s});
         ui.cancelButton->click();
       },
       {ui.pauseButton, ui.actionButton, ui.discardQuestion->confirmButton, ui.discardQuestion->withdrawButton,
        ui.quitButton}},
      {"failed", [&] { show(state::Failed{u"Upload failed"_s, u"/tmp/a.m4a"_s, now, u"T"_s}); },
       {ui.titleField, ui.speakersField, ui.confidentialityMenu, ui.visibilityMenu, ui.teamMenu,
        ui.microphoneMenu, ui.retryButton, ui.newRecordingButton, ui.startAtLoginCheck,
        ui.settingsButton, ui.quitButton}},
      {"linking", [&] { show(state::Linking{u"K7QP"_s, u"dev"_s, now}); },
       {ui.openBrowserButton, ui.startAtLoginCheck, ui.settingsButton, ui.quitButton}},
      {"unreachable", [&] { show(state::NotConfigured{u"Can't reach the service."_s, true}); },
       {ui.startAtLoginCheck, ui.tryAgainButton, ui.settingsButton, ui.quitButton}},
  };
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  for (const auto& c : cases) {
    c.show();
    QCoreApplication::processEvents();
    // Focus starts on the first control, and one Tab is pressed per control, so the last Tab must
    // wrap back to the first.
    c.order.first()->setFocus();
    QStringList visited{c.order.first()->objectName()};
    for (qsizetype i = 0; i < c.order.size(); ++i) {
      QTest::keyClick(panel.windowHandle(), Qt::Key_Tab);
      // '(none)' marks a Tab that left no widget focused, so the mismatch shows in the list.
      visited << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"(none)"_s);
    }
    QStringList expected;
    for (QWidget* control : c.order) expected << control->objectName();
    expected << expected.first();
    EXPECT_EQ(visited, expected) << c.name;
  }
}

// Return in the form starts the recording as a dialog's default button
// would; a focused button takes Return for itself.
TEST_F(StatusPanelTest, ReturnInTheFormStartsTheRecording) {
  QStringList calls;
  QObject::connect(&panel, &StatusPanel::startRequested, [&] { calls << u"start"_s; });
  QObject::connect(&panel, &StatusPanel::quitRequested, [&] { calls << u"quit"_s; });
  QObject::connect(&panel, &StatusPanel::cancelRequested, [&] { calls << u"discard"_s; });
  const TimePoint now = std::chrono::system_clock::now();
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  const struct {
    const char* name;
    AppState state;
    QWidget* focus;
    Qt::Key key;
    QStringList calls;
  } cases[]{
      {"title", state::Ready{}, ui.titleField, Qt::Key_Return, {u"start"_s}},
      {"speakers, keypad Enter", state::Ready{}, ui.speakersField, Qt::Key_Enter, {u"start"_s}},
      {"a closed menu", state::Ready{}, ui.visibilityMenu, Qt::Key_Return, {u"start"_s}},
      {"Quit", state::Ready{}, ui.quitButton, Qt::Key_Return, {u"quit"_s}},
      {"failed: no Start Recording", state::Failed{u"x"_s, u"/tmp/a.m4a"_s, now, u"T"_s}, ui.titleField,
       Qt::Key_Return, {}},
  };
  for (const auto& c : cases) {
    calls.clear();
    show(c.state);
    c.focus->setFocus();
    QTest::keyClick(panel.windowHandle(), c.key);
    EXPECT_EQ(calls, c.calls) << c.name;
  }

  // Once pressed the button waits for the state to change: a second Return starts nothing.
  calls.clear();
  show(state::Ready{});
  ui.titleField->setFocus();
  QTest::keyClick(panel.windowHandle(), Qt::Key_Return);
  // The first Return disables the button, so the second has nothing left to press.
  QTest::keyClick(panel.windowHandle(), Qt::Key_Return);
  EXPECT_EQ(calls, QStringList{u"start"_s});

  // Asked whether to discard, Return gives the safe answer.
  calls.clear();
  show(state::Recording{now, u"/tmp/a.m4a"_s});
  ui.cancelButton->click();
  // The safe answer has focus, so Return keeps the recording and closes the question.
  QTest::keyClick(panel.windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_FALSE(shown(ui.discardQuestion));
  EXPECT_TRUE(shown(ui.cancelButton));
}

// Esc in an open menu closes the menu only; Esc with nothing open closes the
// popup. The keys go the way the window system sends them, to the focused window.
TEST_F(StatusPanelTest, EscClosesAnOpenMenuFirstAndThenThePopup) {
  show(state::Ready{});
  panel.showAt(QRect(100, 0, 20, 20), QPoint());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  for (QComboBox* menu : {ui.confidentialityMenu, ui.visibilityMenu}) {
    menu->setFocus();
    menu->showPopup();
    // The list opens in a window of its own, separate from the panel.
    QWidget* list = menu->view()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    // The key goes to whichever window has focus, as the window system would send it, which here
    // is the open list.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible()) << menu->objectName().toStdString();
    EXPECT_TRUE(panel.isVisible()) << menu->objectName().toStdString();
  }
  QTest::keyClick(panel.windowHandle(), Qt::Key_Escape);
  EXPECT_FALSE(panel.isVisible());

  // As a window (no tray to come back from) the panel is the program: Esc leaves it open.
  panel.showAsWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  // As a window, Escape is ignored, and the panel stays open.
  QTest::keyClick(panel.windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace velto
