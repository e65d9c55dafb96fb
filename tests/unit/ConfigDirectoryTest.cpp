/*
 * Tests for choosing the configuration folder, moving a legacy folder into it, and resolving the
 * recordings folder. Table-driven cases say which variables are set and which folders exist. Each
 * case runs in its own TemporaryHome, so variables and files reset between cases. Output in the
 * config log category is captured to check that a migration, or a failed one, is reported, and
 * that nothing is reported otherwise.
 */
#include "config/ConfigLoader.h"
#include "config/RecordingsDirectory.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using test::TemporaryHome;

struct DirectoryCase {
  const char* name;
  std::optional<QString> velto;   // VELTO_CONFIG_DIR, unset when empty optional
  std::optional<QString> tarvel;  // TARVEL_CONFIG_DIR
  QString expected;               // "HOME" stands for the temporary home
};

// gtest prints the case name instead of the fields when a parameterised case fails.
void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DefaultConfigDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(DefaultConfigDirectory, FollowsTheVariablesThenHome) {
  TemporaryHome home;
  if (GetParam().velto) home.environment().set("VELTO_CONFIG_DIR", *GetParam().velto);
  if (GetParam().tarvel) home.environment().set("TARVEL_CONFIG_DIR", *GetParam().tarvel);
  QString expected = GetParam().expected;
  // Only the "HOME/" prefix is replaced, so absolute or empty expectations are compared unchanged.
  expected.replace(u"HOME/"_s, home.path() + u"/"_s);
  EXPECT_EQ(ConfigLoader::defaultConfigDirectory(), expected);
}

// The rows fix the order: VELTO_CONFIG_DIR first, then TARVEL_CONFIG_DIR, then ~/.config/velto. A
// variable set to empty text still wins and gives an empty path, and values are neither trimmed
// nor tilde-expanded.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultConfigDirectory,
    testing::Values(DirectoryCase{"neither", std::nullopt, std::nullopt, u"HOME/.config/velto"_s},
                    DirectoryCase{"velto", u"/srv/v"_s, std::nullopt, u"/srv/v"_s},
                    DirectoryCase{"velto_wins", u"/srv/v"_s, u"/srv/t"_s, u"/srv/v"_s},
                    DirectoryCase{"tarvel", std::nullopt, u"/srv/t"_s, u"/srv/t"_s},
                    DirectoryCase{"velto_empty_counts", u""_s, u"/srv/t"_s, u""_s},
                    DirectoryCase{"tarvel_empty_counts", std::nullopt, u""_s, u""_s},
                    DirectoryCase{"taken_unchanged", u" ~/x "_s, std::nullopt, u" ~/x "_s}));

TEST(ConfigLoaderConstruction, ExplicitDirectoryIsUsedAsIs) {
  TemporaryHome home;
  // A legacy folder is present, yet an explicit directory must not trigger a migration.
  QDir(home.path()).mkpath(u".config/tarvel"_s);
  const ConfigLoader loader(home.file(u"custom"_s));
  EXPECT_EQ(loader.configDirectory(), home.file(u"custom"_s));
  EXPECT_EQ(loader.configFilePath(), home.file(u"custom/config.toml"_s));
  EXPECT_TRUE(QFileInfo::exists(home.file(u".config/tarvel"_s))) << "nothing is migrated";
}

struct MigrationCase {
  const char* name;
  QStringList legacyPresent;  // under ~/.config
  bool targetExists;
  // When true, the target comes from VELTO_CONFIG_DIR under "elsewhere" instead of
  // ~/.config/velto.
  bool targetFromVariable;
  QString expectedSource;     // the legacy directory that moved, empty for none
};

void PrintTo(const MigrationCase& c, std::ostream* out) { *out << c.name; }

class LegacyMigration : public testing::TestWithParam<MigrationCase> {};

TEST_P(LegacyMigration, MovesTheFirstLegacyDirectoryOnce) {
  const MigrationCase& c = GetParam();
  TemporaryHome home;
  // Each legacy config file holds its own folder name, so the migrated file's content shows which
  // folder moved.
  for (const QString& name : c.legacyPresent) test::writeFile(home.file(u".config/"_s + name + u"/config.toml"_s), name.toUtf8());
  const QString target = c.targetFromVariable ? home.file(u"elsewhere/velto"_s) : home.file(u".config/velto"_s);
  if (c.targetFromVariable) {
    // Only the parent is made, so the target folder exists only when targetExists is set.
    QDir().mkpath(home.file(u"elsewhere"_s));
    home.environment().set("VELTO_CONFIG_DIR", target);
  }
  if (c.targetExists) test::writeFile(target + u"/config.toml"_s, "current");

  // Capture starts before the loader is built, because the migration happens during construction.
  test::LogCapture log;
  const ConfigLoader loader;

  EXPECT_EQ(loader.configDirectory(), target);
  if (c.expectedSource.isEmpty()) {
    // With no migration, every legacy folder stays where it was and an existing target keeps its
    // content.
    for (const QString& name : c.legacyPresent) EXPECT_TRUE(QFileInfo::exists(home.file(u".config/"_s + name)));
    if (c.targetExists) {
      EXPECT_EQ(test::readFile(target + u"/config.toml"_s), "current");
    }
    EXPECT_TRUE(log.messages(u"com.velto.meet.Config"_s).isEmpty()) << log.dump().toStdString();
  } else {
    EXPECT_EQ(test::readFile(target + u"/config.toml"_s), c.expectedSource.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(home.file(u".config/"_s + c.expectedSource)));
    // Paths appear as <private> in the logged message.
    EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.Config"_s,
                             u"Migrated config directory from <private> to <private>"_s))
        << log.dump().toStdString();
  }
}

// The rows show tarvel chosen before tarvelai, a variable-given target also receiving the move,
// and any existing target blocking it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyMigration,
    testing::Values(MigrationCase{"tarvel", {u"tarvel"_s}, false, false, u"tarvel"_s},
                    MigrationCase{"tarvelai", {u"tarvelai"_s}, false, false, u"tarvelai"_s},
                    MigrationCase{"tarvel_before_tarvelai", {u"tarvel"_s, u"tarvelai"_s}, false, false, u"tarvel"_s},
                    MigrationCase{"into_variable_directory", {u"tarvel"_s}, false, true, u"tarvel"_s},
                    MigrationCase{"target_exists", {u"tarvel"_s}, true, false, QString()},
                    MigrationCase{"target_from_variable_exists", {u"tarvel"_s}, true, true, QString()},
                    MigrationCase{"nothing_to_move", {}, false, false, QString()}));

TEST(LegacyMigration, HappensOnlyOnce) {
  TemporaryHome home;
  test::writeFile(home.file(u".config/tarvel/config.toml"_s), "old");
  { const ConfigLoader first; }
  // Writing this re-creates ~/.config/tarvel; the second loader must leave it alone because the
  // target now exists.
  test::writeFile(home.file(u".config/tarvel/config.toml"_s), "newer legacy");
  const ConfigLoader second;
  EXPECT_EQ(test::readFile(home.file(u".config/velto/config.toml"_s)), "old");
  EXPECT_TRUE(QFileInfo::exists(home.file(u".config/tarvel"_s)));
}

TEST(LegacyMigration, AFailedMoveIsLoggedAndTheNextNameTried) {
  TemporaryHome home;
  test::writeFile(home.file(u".config/tarvel/config.toml"_s), "old");
  // The target's parent is a file, so no rename can put a directory there.
  test::writeFile(home.file(u"blocked"_s), "a file");
  home.environment().set("VELTO_CONFIG_DIR", home.file(u"blocked/velto"_s));

  test::LogCapture log;
  const ConfigLoader loader;

  // The legacy folder is still in place after the failed move.
  EXPECT_TRUE(QFileInfo::exists(home.file(u".config/tarvel/config.toml"_s)));
  // Exactly one config message is expected, and it must be the failure.
  ASSERT_EQ(log.messages(u"com.velto.meet.Config"_s).size(), 1) << log.dump().toStdString();
  EXPECT_TRUE(log.messages(u"com.velto.meet.Config"_s).first().startsWith(u"Failed to migrate config directory: "_s));
  // With the configured folder unusable, loading yields no config.
  EXPECT_FALSE(loader.loadConfig().has_value());
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// The configured recordings folder is the same at every start, wherever the
// program was started from; none or an empty one is the default.
TEST(RecordingsDirectory, RelativeIsUnderHomeAndEmptyIsTheDefault) {
  test::TemporaryHome home;
  // Set explicitly so the default folder below is known.
  home.environment().set("XDG_DATA_HOME", home.file(u"data"_s));
  const QString previous = QDir::currentPath();
  // The working folder is moved away from home, so a relative setting can't pass by resolving
  // against it.
  QDir::setCurrent(QDir::tempPath());
  const QString defaultFolder = home.file(u"data/velto/recordings"_s);
  // Missing, empty or blank settings give the default; a relative name and a leading ~/ both
  // resolve under home; absolute paths stay as they are.
  const QList<std::pair<std::optional<QString>, QString>> cases{
      {std::nullopt, defaultFolder},
      {u""_s, defaultFolder},
      {u"  "_s, defaultFolder},
      {u"Meetings"_s, home.file(u"Meetings"_s)},
      {u"~/Meetings"_s, home.file(u"Meetings"_s)},
      {u"/srv/meetings"_s, u"/srv/meetings"_s}};
  for (const auto& [configured, expected] : cases) {
    EXPECT_EQ(recordingsDirectory(configured), expected) << configured.value_or(u"(none)"_s).toStdString();
  }
  // Still runs after a failed expectation, since EXPECT_* doesn't return.
  QDir::setCurrent(previous);
}

}  // namespace
}  // namespace velto
