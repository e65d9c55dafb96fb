/*
 * Tests for writing, reading and removing an autostart desktop entry, and for escaping a program
 * path for its Exec line. Each test uses its own TemporaryHome. They check the exact escaped text,
 * the file's permission bits, the desktop-file-validate tool's verdict, and that a failed enable
 * names the folder it couldn't make.
 */
#include "platform/xdg/AutostartEntry.h"

#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(AutostartEntry, ExecQuotesAndEscapesWhatTheFormatReserves) {
  // Quotes are added only when needed: a plain path stays bare, while a space, a reserved
  // character or a line break brings quotes. A percent sign is doubled without quoting.
  const QList<std::pair<QString, QString>> cases{
      {u"/usr/bin/velto"_s, u"/usr/bin/velto"_s},
      {u"/opt/My Apps/velto"_s, u"\"/opt/My Apps/velto\""_s},
      // Inside quotes ", `, $ and \ take a backslash; then every backslash of
      // the string value is doubled.
      {u"/tmp/a$b\"c`d"_s, u"\"/tmp/a\\\\$b\\\\\"c\\\\`d\""_s},
      {u"/tmp/back\\slash"_s, u"\"/tmp/back\\\\\\\\slash\""_s},
      {u"/tmp/100%/velto"_s, u"/tmp/100%%/velto"_s},
      {u"/tmp/line\nbreak"_s, u"\"/tmp/line\\nbreak\""_s},
  };
  // The program path goes into the failure message so the failing case is named.
  for (const auto& [program, expected] : cases) EXPECT_EQ(desktopExecArgument(program), expected) << program.toStdString();
}

TEST(AutostartEntry, IsOffUntilTurnedOnAndOffAgainOnceRemoved) {
  test::TemporaryHome home;
  const AutostartEntry entry(home.file(u"config/autostart/velto.desktop"_s));
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_TRUE(entry.disable()) << "turning off what is not there is no error";

  // The space in this path makes the Exec line quoted, as checked below.
  const QString program = home.file(u"My Programs/velto"_s);
  ASSERT_TRUE(entry.enable(program));
  EXPECT_TRUE(entry.isEnabled());
  const QString text = QString::fromUtf8(test::readFile(entry.path()));
  EXPECT_TRUE(text.startsWith(u"[Desktop Entry]\n"_s)) << text.toStdString();
  EXPECT_TRUE(text.contains(u"\nExec=\""_s + program + u"\"\n"_s)) << text.toStdString();
  EXPECT_TRUE(text.contains(u"\nIcon=velto\n"_s)) << text.toStdString();
  // Masked so that extra bits don't fail the test; only owner read/write and read for group and
  // others are required.
  EXPECT_EQ(test::fileMode(entry.path()) & 0644, 0644);

  QProcess validate;
  // Needs desktop-file-validate on PATH; if it can't start, waitForFinished returns false and the
  // assertion fails.
  validate.start(u"desktop-file-validate"_s, {entry.path()});
  ASSERT_TRUE(validate.waitForFinished());
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();

  ASSERT_TRUE(entry.disable());
  EXPECT_FALSE(entry.isEnabled());
  // -1 from fileMode means the file is gone.
  EXPECT_EQ(test::fileMode(entry.path()), -1);
}

TEST(AutostartEntry, AnEntryTheDesktopSwitchedOffCountsAsOff) {
  test::TemporaryHome home;
  const AutostartEntry entry(home.file(u"autostart/velto.desktop"_s));
  // Either key on its own is enough to switch an entry off.
  for (const QByteArray switchedOff : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    test::writeFile(entry.path(), "[Desktop Entry]\nType=Application\nExec=velto\n" + switchedOff + "\n");
    EXPECT_FALSE(entry.isEnabled()) << switchedOff.constData();
    ASSERT_TRUE(entry.enable(u"/usr/bin/velto"_s));  // turning it on again replaces it
    EXPECT_TRUE(entry.isEnabled());
  }
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsAClearErrorAndStaysOff) {
  test::TemporaryHome home;
  // A file named config stands where a folder is needed, so the autostart folder can't be created.
  test::writeFile(home.file(u"config"_s), "a file where the folder should be");
  const AutostartEntry entry(home.file(u"config/autostart/velto.desktop"_s));
  const auto enabled = entry.enable(u"/usr/bin/velto"_s);
  ASSERT_FALSE(enabled);
  // The error must name the folder that couldn't be created.
  EXPECT_TRUE(enabled.error().contains(home.file(u"config/autostart"_s))) << enabled.error().toStdString();
  EXPECT_FALSE(entry.isEnabled());
}

}  // namespace
}  // namespace velto
