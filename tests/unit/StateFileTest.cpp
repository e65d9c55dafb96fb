/*
 * Tests ConfigLoader's state file and the config it writes when a device is linked. The StateFile
 * fixture points the loader at a directory that doesn't exist yet, so the first save has to create
 * it. Tests check the exact file text, owner-only modes, that updates keep keys they don't own,
 * and the round trip of speakers and linking state. They also check the strict parsing of the
 * expiry and that failed writes keep the old files. Failed state saves are logged, while
 * saveLinkedConfig returns its error.
 */
#include "config/ConfigLoader.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Category used to pick the loader's own lines out of a capture.
const QString config = u"com.velto.meet.Config"_s;

class StateFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString stateText() const { return QString::fromUtf8(test::readFile(loader.stateFilePath())); }

  QTemporaryDir dir;
  ConfigLoader loader{dir.filePath(u"conf/velto"_s)};  // does not exist yet
  // The expiry is a whole number of Unix seconds.
  LinkingState link{u"dev-1"_s, u"ABCD-1234"_s, TimePoint(1'900'000'000s), u"https://app.velto.example"_s};
};

TEST_F(StateFile, FirstSaveCreatesDirectoryAndOneLine) {
  test::LogCapture log;
  loader.saveLastSpeakers(u"Alice, Bob"_s);
  // The value is quoted and the file ends with a line feed.
  EXPECT_EQ(stateText(), u"last_speakers = \"Alice, Bob\"\n"_s);
  EXPECT_EQ(test::fileMode(loader.configDirectory()), 0700);
  EXPECT_EQ(test::fileMode(loader.stateFilePath()), 0600);
  // A save logs one line and never the speakers themselves.
  EXPECT_EQ(log.messages(config), QStringList{u"Saved last speakers"_s});
}

TEST_F(StateFile, MissingOrBrokenFileReadsEmpty) {
  EXPECT_TRUE(loader.loadState().isEmpty());
  EXPECT_EQ(loader.loadLastSpeakers(), std::nullopt);
  // A file that can't be read as text reads as empty, with no error.
  test::writeFile(loader.stateFilePath(), "last_speakers = \"caf\xE9\"\n");
  EXPECT_TRUE(loader.loadState().isEmpty());
  EXPECT_EQ(loader.loadLinkingState(), std::nullopt);
}

TEST_F(StateFile, UpdatesMergeAndKeepOtherKeys) {
  // The unknown key must survive, and the old bare value must be replaced.
  test::writeFile(loader.stateFilePath(), "someone_elses = \"kept\"\nlast_speakers = old\n");
  loader.saveLinkingState(link);
  loader.saveLastSpeakers(u"Carol"_s);
  KeyValueMap state = loader.loadState();
  EXPECT_EQ(state.value(u"someone_elses"_s), u"kept"_s);
  EXPECT_EQ(state.value(u"last_speakers"_s), u"Carol"_s);
  EXPECT_EQ(loader.loadLinkingState(), link);

  // Clearing removes only the linking keys.
  loader.clearLinkingState();
  state = loader.loadState();
  EXPECT_EQ(state, (KeyValueMap{{u"someone_elses"_s, u"kept"_s}, {u"last_speakers"_s, u"Carol"_s}}));

  // Names that aren't in the file are ignored.
  loader.removeStateKeys({u"not_there"_s, u"someone_elses"_s});
  EXPECT_EQ(stateText(), u"last_speakers = \"Carol\"\n"_s);
}

TEST_F(StateFile, SpeakersReadBackUnchanged) {
  // Quotes, backslashes, an empty string and surrounding spaces must all read back exactly, with
  // no trimming.
  for (const QString& speakers : {u"Ann \"the boss\", C:\\Users\\bob"_s, u""_s, u"  spaced  "_s, u"\\\""_s}) {
    loader.saveLastSpeakers(speakers);
    EXPECT_EQ(loader.loadLastSpeakers(), speakers) << speakers.toStdString();
  }
}

TEST_F(StateFile, LinkingStateIsWrittenAsWholeSeconds) {
  test::LogCapture log;
  // The 999 ms past a whole second are cut, not rounded up.
  loader.saveLinkingState({u"dev-1"_s, u"CODE"_s, TimePoint(1'900'000'000s + 999ms), u"https://s.example"_s});
  const KeyValueMap state = loader.loadState();
  EXPECT_EQ(state.value(u"linking_expires_at"_s), u"1900000000"_s);
  EXPECT_EQ(loader.loadLinkingState()->expiresAt, TimePoint(1'900'000'000s));
  loader.clearLinkingState();
  // The device id is a bearer secret until the link completes: never logged.
  EXPECT_EQ(log.messages(config),
            (QStringList{u"Saved linking state for device <private>"_s, u"Cleared linking state"_s}));
}

struct ExpiryCase {
  const char* name;
  // text is spliced into the file unquoted, so rows that test quoting carry their own quotes.
  QByteArray text;  // the raw value as it stands in the file
  std::optional<qint64> seconds;
};

void PrintTo(const ExpiryCase& c, std::ostream* out) { *out << c.name; }

class LinkingExpiry : public StateFile, public testing::WithParamInterface<ExpiryCase> {};

TEST_P(LinkingExpiry, OnlyPlainDecimalIntegersAreAccepted) {
  test::writeFile(loader.stateFilePath(), "linking_device_id = d\nlinking_code = c\nlinking_server_url = s\n"
                                          "linking_expires_at = " + GetParam().text + "\n");
  const std::optional<LinkingState> read = loader.loadLinkingState();
  ASSERT_EQ(read.has_value(), GetParam().seconds.has_value());
  if (read) {
    EXPECT_EQ(read->expiresAt, timePointFromUnixSeconds(*GetParam().seconds));
  }
}

// Accepted: optional quotes, one leading sign, and values up to the int64 limits. Rejected: one
// past the maximum, spaces inside the quotes, a fraction, hex, a lone or doubled sign, digits
// outside ASCII, letters and an empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkingExpiry,
    testing::Values(ExpiryCase{"plain", "1700000000", 1700000000}, ExpiryCase{"quoted", "\"1700000000\"", 1700000000},
                    ExpiryCase{"plus", "+42", 42}, ExpiryCase{"minus", "-42", -42}, ExpiryCase{"zero", "0", 0},
                    ExpiryCase{"int64_max", "9223372036854775807", INT64_MAX},
                    ExpiryCase{"int64_min", "-9223372036854775808", INT64_MIN},
                    ExpiryCase{"overflow", "9223372036854775808", std::nullopt},
                    ExpiryCase{"letters", "soon", std::nullopt}, ExpiryCase{"empty", "", std::nullopt},
                    ExpiryCase{"trailing_space", "\"12 \"", std::nullopt},
                    ExpiryCase{"leading_space", "\" 12\"", std::nullopt},
                    ExpiryCase{"fraction", "12.5", std::nullopt}, ExpiryCase{"sign_only", "-", std::nullopt},
                    ExpiryCase{"double_sign", "+-1", std::nullopt}, ExpiryCase{"hex", "0x10", std::nullopt},
                    ExpiryCase{"non_ascii_digits", "\xD9\xA1\xD9\xA2", std::nullopt}));

TEST_F(StateFile, LinkingStateNeedsAllFourKeys) {
  // Each round drops one of the four keys.
  for (const QString& missing : linkingKeys::all) {
    KeyValueMap entries = linkingStateEntries(link);
    entries.remove(missing);
    // Emptying the file first keeps the key dropped in this round from surviving in the file
    // written by the previous round.
    test::writeFile(loader.stateFilePath(), {});
    loader.saveState(entries);
    EXPECT_EQ(loader.loadLinkingState(), std::nullopt) << missing.toStdString();
  }
}

TEST_F(StateFile, FarExpiriesAreClampedNotWrapped) {
  // Conversion saturates at the TimePoint limits instead of overflowing.
  EXPECT_EQ(timePointFromUnixSeconds(INT64_MAX), TimePoint::max());
  EXPECT_EQ(timePointFromUnixSeconds(INT64_MIN), TimePoint::min());
  EXPECT_GT(timePointFromUnixSeconds(INT64_MAX), std::chrono::system_clock::now());
}

TEST_F(StateFile, LinkedConfigReadsBack) {
  test::LogCapture log;
  // The key holds quotes and a backslash, which must be escaped in the written file.
  const QString key = u"sk_\"live\"\\1"_s;
  ASSERT_TRUE(loader.saveLinkedConfig(key, u"ann@example.com"_s, u"https://eu.velto.example"_s).has_value());
  // Linking turns recordings on and sets the directory to recordings under the config directory,
  // as an absolute path.
  const QString recordings = QDir(dir.filePath(u"conf/velto"_s)).absoluteFilePath(u"recordings"_s);
  const auto read = loader.loadConfig();
  ASSERT_TRUE(read.has_value()) << read.error().description().toStdString();
  EXPECT_EQ(*read, (AppConfig{key, u"ann@example.com"_s, u"https://eu.velto.example"_s, true, recordings}));
  EXPECT_EQ(QString::fromUtf8(test::readFile(loader.configFilePath())),
            u"# Written by Velto (device linking)\n"
            u"license_key = \"sk_\\\"live\\\"\\\\1\"\n"
            u"email = \"ann@example.com\"\n"
            u"server = \"https://eu.velto.example\"\n"
            u"keep_recordings = true\n"
            u"recordings_dir = \""_s + recordings + u"\"\n"_s);
  EXPECT_EQ(test::fileMode(loader.configFilePath()), 0600);
  EXPECT_EQ(test::fileMode(loader.configDirectory()), 0700);
  EXPECT_TRUE(log.contains(QtInfoMsg, config, u"Config saved for <private>"_s));
  EXPECT_FALSE(log.dump().contains(u"live"_s)) << "the access key never reaches the log";
}

TEST_F(StateFile, LinkedConfigReplacesTheWholeFile) {
  // Anything the old file held that linking doesn't write, such as extra, must be gone.
  test::writeFile(loader.configFilePath(), "license_key = old\nemail = old@example.com\nextra = gone\n");
  ASSERT_TRUE(loader.saveLinkedConfig(u"new"_s, u"new@example.com"_s, u"https://s"_s).has_value());
  EXPECT_FALSE(QString::fromUtf8(test::readFile(loader.configFilePath())).contains(u"extra"_s));
  EXPECT_EQ(loader.loadConfig()->licenseKey, u"new"_s);
}

// Linking over a config.toml that does not read keeps it as config.toml.bak;
// a readable one or the template is simply replaced.
TEST_F(StateFile, LinkingKeepsAnUnreadableConfigAside) {
  const struct {
    const char* name;
    QByteArray before;  // empty: no file
    bool keptAside;
  } cases[]{{"no file", {}, false},
            {"the template", ConfigLoader::configTemplate().toUtf8(), false},
            {"a readable file", "license_key = old\nemail = old@example.com\n", false},
            {"no email", "license_key = old\n# email = forgot\nteam_colour = teal\n", true},
            {"not UTF-8", "license_key = \xff\n", true}};
  // A file that fails to load is first moved to config.toml.bak.
  const QString backup = loader.configFilePath() + u".bak"_s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(loader.configFilePath());
    QFile::remove(backup);
    // An empty before means no file is written in that case.
    if (!c.before.isEmpty()) test::writeFile(loader.configFilePath(), c.before);
    ASSERT_TRUE(loader.saveLinkedConfig(u"new"_s, u"new@example.com"_s, u"https://s"_s).has_value());
    EXPECT_EQ(loader.loadConfig()->licenseKey, u"new"_s);
    EXPECT_EQ(QFile::exists(backup), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(test::readFile(backup), c.before);
      // The backup keeps the same owner-only mode as the config.
      EXPECT_EQ(test::fileMode(backup), 0600);
    }
  }
}

TEST_F(StateFile, RelativeDirectoryStillRecordsAnAbsoluteRecordingsPath) {
  const QString previous = QDir::currentPath();
  // The relative loader path resolves against the current directory; it is restored right after
  // loading, before any ASSERT can return early.
  QDir::setCurrent(dir.path());
  const ConfigLoader relative(u"rel"_s);
  ASSERT_TRUE(relative.saveLinkedConfig(u"k"_s, u"e"_s, u"s"_s).has_value());
  const auto read = relative.loadConfig();
  QDir::setCurrent(previous);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->recordingsDir, QDir(dir.path()).absoluteFilePath(u"rel/recordings"_s));
}

// When the directory cannot be made, nothing is written and the failure is logged.
TEST_F(StateFile, UncreatableDirectoryIsLoggedNotThrown) {
  // A regular file where a directory is needed makes the directory impossible to create.
  test::writeFile(dir.filePath(u"file"_s), "x");
  const ConfigLoader blocked(dir.filePath(u"file/velto"_s));
  test::LogCapture log;
  blocked.saveLastSpeakers(u"A"_s);
  blocked.clearLinkingState();
  const QStringList messages = log.messages(config);
  // Each call logs its failure and then its usual line, giving four messages.
  ASSERT_EQ(messages.size(), 4) << log.dump().toStdString();
  EXPECT_TRUE(messages[0].startsWith(u"Failed to save state: Could not create the configuration directory: "_s));
  EXPECT_EQ(messages[1], u"Saved last speakers"_s);
  EXPECT_TRUE(messages[2].startsWith(u"Failed to save state: "_s));
  EXPECT_EQ(messages[3], u"Cleared linking state"_s);
  // Unlike state saves, the linked config reports the failure to its caller.
  EXPECT_FALSE(blocked.saveLinkedConfig(u"k"_s, u"e"_s, u"s"_s).has_value());
}

// A write that fails half-way (here: the file size limit) leaves the previous file whole.
TEST_F(StateFile, FailedWriteKeepsThePreviousFile) {
  loader.saveLastSpeakers(u"before"_s);
  ASSERT_TRUE(loader.saveLinkedConfig(u"key"_s, u"e@example.com"_s, u"https://s"_s).has_value());
  const QByteArray stateBefore = test::readFile(loader.stateFilePath());
  const QByteArray configBefore = test::readFile(loader.configFilePath());

  // Sets the soft file size limit to 16 bytes; SIGXFSZ is ignored so that exceeding it makes the
  // write fail with an error instead of killing the process.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = saved;
  tiny.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);

  test::LogCapture log;
  loader.saveLastSpeakers(QString(200, u'x'));
  const auto linked = loader.saveLinkedConfig(QString(200, u'k'), u"e@example.com"_s, u"https://s"_s);

  // Limit and handler are restored before the checks, so a failing ASSERT can't leave them in
  // place for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_TRUE(log.messages(config).first().startsWith(u"Failed to save state: Could not write state.toml: "_s))
      << log.dump().toStdString();
  ASSERT_FALSE(linked.has_value());
  EXPECT_TRUE(linked.error().description().startsWith(u"Could not write config.toml: "_s));
  EXPECT_EQ(test::readFile(loader.stateFilePath()), stateBefore);
  EXPECT_EQ(test::readFile(loader.configFilePath()), configBefore);
  // Listing the files catches any temporary file left behind by the failed writes.
  EXPECT_EQ(QDir(loader.configDirectory()).entryList(QDir::Files),
            (QStringList{u"config.toml"_s, u"state.toml"_s}))
      << "no temporary file is left behind";
}

}  // namespace
}  // namespace velto
