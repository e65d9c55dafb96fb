// The settings flow alone, on the offscreen platform: a change is written to
// config.toml and applies at once, a change that cannot be written says why
// and changes nothing, and what cannot be opened is said where the user is.
#include "app/SettingsFlow.h"
#include "ui/SettingsWindow.h"

#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

class Settings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    test::writeFile(loader.configFilePath(), "license_key = \"k1\"\nemail = \"ann@example.com\"\n# mine\n");
    config = loader.loadConfig().value();
    QObject::connect(&flow, &SettingsFlow::couldNotOpen, [this](const QString& failure) { saidOnThePanel << failure; });
  }

  QTemporaryDir dir;
  ConfigLoader loader{dir.filePath(u"config"_s)};
  std::optional<AppConfig> config;
  QList<QUrl> opened;
  bool openSucceeds = true;
  SettingsFlow flow{loader, config, nullptr, [this](const QUrl& url, std::function<void(bool)> done) {
                      opened << url;
                      done(openSucceeds);
                    }};
  QStringList saidOnThePanel;
};

TEST_F(Settings, AChangeIsWrittenAtOnceOrSaysWhyAndChangesNothing) {
  flow.openWindow();
  SettingsWindow& window = *flow.window();
  window.keepRecordingsCheck->click();
  EXPECT_TRUE(config->keepRecordings) << "applies without a restart";
  const QByteArray written = test::readFile(loader.configFilePath());
  EXPECT_TRUE(written.contains("keep_recordings = \"true\"\n")) << written.toStdString();
  EXPECT_TRUE(written.contains("# mine\n")) << "the rest of the file is left as it is";

  test::writeFile(loader.configFilePath(), "email = \"ann@example.com\"\n");  // broken by hand meanwhile
  window.keepRecordingsCheck->click();
  EXPECT_TRUE(config->keepRecordings) << "not saved, so not changed";
  EXPECT_EQ(test::readFile(loader.configFilePath()), "email = \"ann@example.com\"\n") << "left as it was";
  EXPECT_TRUE(window.keepRecordingsCheck->isChecked()) << "the window shows what holds";
  EXPECT_TRUE(window.errorLabel->isVisibleTo(&window));
  EXPECT_FALSE(window.errorLabel->text().isEmpty());
}

// The window opens on its first setting (never on Unlink…) and Esc closes it.
// Here nothing can start with the session: unlinked, Open Configuration File
// is the first that can be used.
TEST_F(Settings, TheWindowOpensOnItsFirstSettingAndEscClosesIt) {
  for (const bool linked : {true, false}) {
    if (!linked) config.reset();  // keep_recordings can't change without a configuration
    flow.openWindow();
    SettingsWindow& window = *flow.window();
    EXPECT_EQ(window.focusWidget(), linked ? static_cast<QWidget*>(window.keepRecordingsCheck) : window.openConfigButton) << linked;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&window)->role(), QAccessible::Window) << "a window, not a filler";
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &escape);
    EXPECT_FALSE(window.isVisible()) << linked;
  }
}

TEST_F(Settings, WhatCannotBeOpenedIsSaidInTheOpenWindowElseOnThePanel) {
  openSucceeds = false;
  flow.openConfigFile();
  const QString failure = u"Couldn't open the configuration file: "_s + loader.configFilePath();
  EXPECT_EQ(saidOnThePanel, QStringList{failure}) << "no window open";

  flow.openWindow();
  flow.openConfigFile();
  EXPECT_EQ(saidOnThePanel.size(), 1);
  EXPECT_EQ(flow.window()->errorLabel->text(), failure);

  flow.openRecordingsFolder();  // the tray menu's: said on the panel
  ASSERT_EQ(saidOnThePanel.size(), 2);
  EXPECT_TRUE(saidOnThePanel.last().startsWith(u"Couldn't open the recordings folder: "_s));
  EXPECT_EQ(opened.size(), 3);
}

// The keyboard shortcut's row for each way a desktop binds it: the key with
// what can be done about it, Add while none is bound, or the command to
// bind by hand. Each button says what the user asked for.
TEST_F(Settings, TheShortcutRowShowsWhatTheDesktopOffers) {
  using Way = ShortcutView::Way;
  const QString command = u"'/opt/my apps/velto' --toggle"_s;
  struct Case {
    const char* name;
    ShortcutView view;
    QString label;  // empty: no label shown
    bool add, change, remove;
  };
  const Case cases[] = {
      {"portal, bound", {Way::portal, u"Ctrl+Alt+R"_s, command}, u"Ctrl+Alt+R"_s, false, true, true},
      {"portal, no key set", {Way::portal, u""_s, command}, u"No key set"_s, false, true, true},
      {"portal, not bound", {Way::portal, std::nullopt, command}, {}, true, false, false},
      {"keybinding, added", {Way::keybinding, u"Ctrl+Alt+R"_s, command}, u"Ctrl+Alt+R"_s, false, false, true},
      {"keybinding, not added", {Way::keybinding, std::nullopt, command}, {}, true, false, false},
      {"command", {Way::command, std::nullopt, command},
       u"Bind this command to a key in your desktop's keyboard settings:"_s, false, false, false},
      {"nothing can reach the program", {Way::none, std::nullopt, command}, {}, false, false, false},
  };
  QStringList asked;
  QObject::connect(&flow, &SettingsFlow::shortcutAddRequested, [&] { asked << u"add"_s; });
  QObject::connect(&flow, &SettingsFlow::shortcutChangeRequested, [&] { asked << u"change"_s; });
  QObject::connect(&flow, &SettingsFlow::shortcutRemoveRequested, [&] { asked << u"remove"_s; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flow.setShortcut(c.view);
    flow.openWindow();
    SettingsWindow& window = *flow.window();
    const auto shown = [&](const QWidget* widget) { return widget->isVisibleTo(&window); };
    EXPECT_EQ(shown(window.shortcutTitle), c.view.way != Way::none);
    EXPECT_EQ(shown(window.shortcutLabel), !c.label.isEmpty());
    if (!c.label.isEmpty()) {
      EXPECT_EQ(window.shortcutLabel->text(), c.label);
    }
    EXPECT_EQ(shown(window.shortcutCommandLabel), c.view.way == Way::command);
    if (c.view.way == Way::command) {
      EXPECT_EQ(window.shortcutCommandLabel->text(), command);
      EXPECT_TRUE(window.shortcutCommandLabel->textInteractionFlags().testFlag(Qt::TextSelectableByMouse)) << "for copying";
    }
    EXPECT_EQ(shown(window.addShortcutButton), c.add);
    EXPECT_EQ(shown(window.changeShortcutButton), c.change);
    EXPECT_EQ(shown(window.removeShortcutButton), c.remove);

    asked.clear();
    for (QPushButton* button : {window.addShortcutButton, window.changeShortcutButton, window.removeShortcutButton})
      if (shown(button)) button->click();
    QStringList expected;
    if (c.add) expected << u"add"_s;
    if (c.change) expected << u"change"_s;
    if (c.remove) expected << u"remove"_s;
    EXPECT_EQ(asked, expected);
  }
}

}  // namespace
}  // namespace velto
