// Putting the tray's icons into the freedesktop icon theme: a copy already
// installed is used, an older copy of our own is replaced, and a data folder
// that cannot be written leaves the tray with its drawn pictures.
#include "platform/IconTheme.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

constexpr auto themeFolder = "icons/hicolor/scalable/status";

class XdgIconTheme : public testing::Test {
 protected:
  void SetUp() override {
    environment.set("XDG_DATA_HOME", dir.filePath(u"home"_s));
    environment.set("XDG_DATA_DIRS", dir.filePath(u"system"_s));
  }
  QString iconIn(const QString& dataFolder) const {
    return dir.filePath(dataFolder + u'/' + QLatin1StringView(themeFolder) + u"/velto-test-symbolic.svg"_s);
  }
  void put(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    test::writeFile(path, content);
  }

  QTemporaryDir dir;
  test::ScopedEnvironment environment;
  const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
};

TEST_F(XdgIconTheme, TheIconIsThereByNameAfterwardsWrittenOnlyWhereItIsMissingOrOld) {
  const struct {
    const char* installed;  // what the package put into the system's data folder
    const char* user;       // what an earlier run put into the user's
    QByteArray userAfter;   // empty: no copy there
  } cases[]{
      {nullptr, nullptr, svg},         // a build that is not installed
      {"same", nullptr, {}},           // the package's copy serves
      {nullptr, "old", svg},           // an older version of ours is replaced
      {"old", nullptr, svg},           // an older package: ours comes first
      {"same", "old", svg},
  };
  for (const auto& c : cases) {
    QDir(dir.filePath(u"home"_s)).removeRecursively();
    QDir(dir.filePath(u"system"_s)).removeRecursively();
    const auto content = [&](const char* which) { return QByteArray(which) == "same" ? svg : QByteArray("<svg/>"); };
    if (c.installed) put(iconIn(u"system"_s), content(c.installed));
    if (c.user) put(iconIn(u"home"_s), content(c.user));

    EXPECT_TRUE(provideThemeIcon(u"velto-test-symbolic"_s, svg));
    EXPECT_EQ(QFile::exists(iconIn(u"home"_s)), !c.userAfter.isEmpty());
    if (!c.userAfter.isEmpty()) {
      EXPECT_EQ(test::readFile(iconIn(u"home"_s)), c.userAfter);
    }
  }
}

TEST_F(XdgIconTheme, AFolderThatCannotBeWrittenLeavesTheDrawnPicture) {
  put(dir.filePath(u"home"_s), "a file where the data folder should be");
  EXPECT_FALSE(provideThemeIcon(u"velto-test-symbolic"_s, svg));
  EXPECT_FALSE(provideThemeIcon(u"velto-test-symbolic"_s, {})) << "nothing to put there";
}

}  // namespace
}  // namespace velto
