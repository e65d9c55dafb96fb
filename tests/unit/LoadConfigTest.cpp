/*
 * Tests how ConfigLoader reads, checks, edits and seeds the key = value config file, each test in
 * its own temporary directory. The LoadConfig fixture pins the default server through a scoped
 * environment variable. Each test then writes raw bytes to configFilePath() and calls
 * loadConfig(). It checks the AppConfig fields, or the ConfigError kind and description, and the
 * info line logged under the Config category. A parameterised suite feeds failing files to check
 * which problem is reported first. Later tests cover saveConfigValue, which edits one key in an
 * existing file, and the template that writeConfigTemplateIfMissing puts in place.
 */
#include "config/ConfigLoader.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

class LoadConfig : public testing::Test {
 protected:
  // The default server is set before any test body runs, so defaults and the not-found hint don't
  // depend on the machine running the tests; tests that need another server set it again before
  // loading.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    environment.set("VELTO_DEFAULT_SERVER", u"https://app.velto.example"_s);
  }
  // Replaces the whole file on each call, so loop tests start every case from only their own text.
  void write(const QByteArray& text) { test::writeFile(loader.configFilePath(), text); }

  QTemporaryDir dir;
  test::ScopedEnvironment environment;
  // Declared after dir because members are initialised in declaration order and the loader is
  // built from dir's path.
  ConfigLoader loader{dir.path()};
};

TEST_F(LoadConfig, ReadsEveryField) {
  // Covers a comment line, quoted and bare values, a trailing slash kept in server, a quoted
  // boolean, and an unknown key that must be ignored rather than rejected.
  write("# comment\nlicense_key = \"k-123\"\nemail = a@b.example\nserver = \"https://x.example/\"\n"
        "keep_recordings = \"true\"\nrecordings_dir = \"~/rec\"\nunknown = 1\n");
  // The capture starts before loadConfig so that the line it logs is recorded.
  test::LogCapture log;
  const auto config = loader.loadConfig();
  // On failure the error description is streamed, so the reason shows in the test output.
  ASSERT_TRUE(config.has_value()) << config.error().description().toStdString();
  // recordings_dir keeps the tilde as written; it is not expanded on load.
  EXPECT_EQ(*config, (AppConfig{u"k-123"_s, u"a@b.example"_s, u"https://x.example/"_s, true, u"~/rec"_s}));
  // The email and recordings directory are redacted to <private>, while server and keep_recordings
  // are logged in clear.
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.Config"_s,
                           u"Config loaded for <private> server=https://x.example/ keep_recordings=true "
                           u"recordings_dir=<private>"_s))
      << log.dump().toStdString();
}

TEST_F(LoadConfig, DefaultsForOptionalFields) {
  // No trailing line feed and bare values still parse.
  write("license_key = k\nemail = e");
  test::LogCapture log;
  const auto config = loader.loadConfig();
  ASSERT_TRUE(config.has_value());
  // With no server line, the value comes from the environment variable set in SetUp.
  EXPECT_EQ(config->server, u"https://app.velto.example"_s);
  EXPECT_FALSE(config->keepRecordings);
  // An absent recordings_dir stays nullopt and is logged as <default>.
  EXPECT_EQ(config->recordingsDir, std::nullopt);
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.Config"_s,
                           u"Config loaded for <private> server=https://app.velto.example keep_recordings=false "
                           u"recordings_dir=<default>"_s))
      << log.dump().toStdString();
}

TEST_F(LoadConfig, DefaultServerFollowsTheEnvironment) {
  // Set after the loader was constructed, so the default server must be read when loading, not
  // when the loader is built.
  environment.set("VELTO_DEFAULT_SERVER", u"http://127.0.0.1:8765"_s);
  write("license_key = k\nemail = e");
  EXPECT_EQ(loader.loadConfig()->server, u"http://127.0.0.1:8765"_s);
}

TEST_F(LoadConfig, EmptyServerStaysEmpty) {
  // An explicit empty quoted server is kept empty rather than replaced by the default.
  write("license_key = k\nemail = e\nserver = \"\"");
  EXPECT_EQ(loader.loadConfig()->server, u""_s);
}

TEST_F(LoadConfig, KeepRecordingsSpellings) {
  // True in any letter case, quoted or bare, gives true, and so does a quoted true followed by a #
  // comment; yes, 1, an empty value, false and the partial word tru all give false.
  const QList<std::pair<QByteArray, bool>> cases{
      {"TRUE", true}, {"\"true\"", true}, {"True", true},   {"true", true},           {"yes", false},
      {"1", false},   {"\"true\" # x", true}, {"", false}, {"false", false},          {"tru", false}};
  for (const auto& [value, expected] : cases) {
    write("license_key = k\nemail = e\nkeep_recordings = " + value);
    const auto config = loader.loadConfig();
    ASSERT_TRUE(config.has_value());
    // The raw value is streamed so a failing case can be identified.
    EXPECT_EQ(config->keepRecordings, expected) << value.toStdString();
  }
}

// What to do when a call starts, whether its end stops the recording, and
// what is done to the microphone: anything unknown is the default (ask,
// stop, remove the echo, leave the noise).
TEST_F(LoadConfig, CallAndMicrophoneSettings) {
  // The last two fields default to the microphone defaults, so rows that leave them out expect
  // echo cancellation on and noise suppression off.
  struct Case {
    QByteArray lines;
    CallDetection detection;
    bool stopWhenCallEnds;
    bool echoCancellation = true;
    bool noiseSuppression = false;
  };
  // Row by row: OFF in capitals selects off, while the unknown word sometimes falls back to ask;
  // stop_when_call_ends = false turns stopping off but "no" leaves it on; echo_cancellation = off
  // leaves it on and noise_suppression = yes leaves it off, while false and true change them.
  const Case cases[] = {
      {"", CallDetection::ask, true},
      {"call_detection = \"record\"", CallDetection::record, true},
      {"call_detection = OFF\nstop_when_call_ends = false", CallDetection::off, false},
      {"call_detection = \"sometimes\"\nstop_when_call_ends = \"no\"", CallDetection::ask, true},
      {"echo_cancellation = false\nnoise_suppression = \"true\"", CallDetection::ask, true, false, true},
      {"echo_cancellation = off\nnoise_suppression = yes", CallDetection::ask, true, true, false},
  };
  for (const Case& c : cases) {
    write("license_key = k\nemail = e\n" + c.lines);
    const auto config = loader.loadConfig();
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->callDetection, c.detection) << c.lines.toStdString();
    EXPECT_EQ(config->stopWhenCallEnds, c.stopWhenCallEnds) << c.lines.toStdString();
    EXPECT_EQ(config->echoCancellation, c.echoCancellation) << c.lines.toStdString();
    EXPECT_EQ(config->noiseSuppression, c.noiseSuppression) << c.lines.toStdString();
  }
}

// The \r must be dropped, or the key would read as k\r and the directory as /r\r, and the equality
// below would fail.
TEST_F(LoadConfig, CrLfFileReadsLikeLf) {
  write("license_key = k\r\nemail = e\r\nrecordings_dir = /r\r\n");
  const auto config = loader.loadConfig();
  ASSERT_TRUE(config.has_value());
  // The fourth AppConfig field is keep_recordings, false when the file leaves it out.
  EXPECT_EQ(*config, (AppConfig{u"k"_s, u"e"_s, u"https://app.velto.example"_s, false, u"/r"_s}));
}

// One row of the error suite: file is written as is when present, expected is the ConfigError to
// match, and description is its text, with PATH standing for the real path in not-found errors.
struct ErrorCase {
  const char* name;
  std::optional<QByteArray> file;  // nothing: no file at all
  ConfigError expected;
  const char* description;
};

// gtest calls this to print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

// Reuses the LoadConfig fixture, so each row gets a fresh temporary directory and the pinned
// default server.
class LoadConfigErrors : public LoadConfig, public testing::WithParamInterface<ErrorCase> {};

TEST_P(LoadConfigErrors, ReportsTheFirstProblem) {
  if (GetParam().file) write(*GetParam().file);
  const auto config = loader.loadConfig();
  ASSERT_FALSE(config.has_value());
  ConfigError expected = GetParam().expected;
  QString description = QString::fromUtf8(GetParam().description);
  // The not-found error carries the config path, known only at run time, so the expected detail
  // and the PATH placeholder are filled in here.
  if (expected.kind == ConfigError::Kind::fileNotFound) {
    expected.detail = loader.configFilePath();
    description.replace(u"PATH"_s, loader.configFilePath());
  }
  EXPECT_EQ(config.error(), expected);
  EXPECT_EQ(config.error().description(), description);
}

// The rows show the order of checks: license_key is reported before email even when both are
// missing, an empty quoted key counts as missing, the unedited template fails on license_key, and
// a file that isn't valid UTF-8 is a parse error rather than a missing field.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadConfigErrors,
    testing::Values(
        ErrorCase{"missing_file", std::nullopt, ConfigError::fileNotFound({}),
                  "Config file not found at PATH. See app.velto.example/setup"},
        ErrorCase{"empty_file", QByteArray(""), ConfigError::missingField(u"license_key"_s),
                  "Config file missing required field: license_key"},
        ErrorCase{"both_missing", QByteArray("server = x"), ConfigError::missingField(u"license_key"_s),
                  "Config file missing required field: license_key"},
        ErrorCase{"empty_quoted_key", QByteArray("license_key = \"\"\nemail = e"),
                  ConfigError::missingField(u"license_key"_s), "Config file missing required field: license_key"},
        ErrorCase{"template_not_filled_in", ConfigLoader::configTemplate().toUtf8(),
                  ConfigError::missingField(u"license_key"_s), "Config file missing required field: license_key"},
        ErrorCase{"email_missing", QByteArray("license_key = k"), ConfigError::missingField(u"email"_s),
                  "Config file missing required field: email"},
        ErrorCase{"email_empty", QByteArray("license_key = k\nemail ="), ConfigError::missingField(u"email"_s),
                  "Config file missing required field: email"},
        ErrorCase{"not_utf8", QByteArray("license_key = k\xFF\nemail = e"),
                  ConfigError::parseError(u"The file is not valid UTF-8 text."_s),
                  "Config file invalid: The file is not valid UTF-8 text."}));

TEST_F(LoadConfig, NotFoundNamesTheLocalServiceWithItsPort) {
  environment.set("VELTO_DEFAULT_SERVER", u"http://127.0.0.1:8765"_s);
  EXPECT_EQ(loader.loadConfig().error().description(),
            u"Config file not found at "_s + loader.configFilePath() + u". See 127.0.0.1:8765/setup"_s);
}

TEST_F(LoadConfig, UnreadableFileIsAParseError) {
  // The path exists but can't be read as a file, which must come back as a parse error rather than
  // not-found.
  QDir().mkpath(loader.configFilePath());  // a directory where the file should be
  const auto config = loader.loadConfig();
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().kind, ConfigError::Kind::parseError);
  EXPECT_TRUE(config.error().description().startsWith(u"Config file invalid: "_s));
}

// The settings window's writes: the change is read back, the rest of the
// file stays as the user wrote it (a byte-order mark too), and the file stays
// private. Without a linked configuration nothing is written.
TEST_F(LoadConfig, SavingASettingKeepsTheFileAsWritten) {
  // The leading marker, the comment, the trailing spaces after e and the unknown key must all
  // survive byte for byte.
  write("\xEF\xBB\xBF# mine\nlicense_key = k\nemail = e  \nunknown = 1\n");
  // Keys not yet in the file are appended at the end, quoted, in the order they are saved.
  ASSERT_TRUE(loader.saveConfigValue(u"keep_recordings"_s, u"true"_s));
  ASSERT_TRUE(loader.saveConfigValue(u"recordings_dir"_s, u"~/Meetings"_s));
  EXPECT_EQ(test::readFile(loader.configFilePath()),
            "\xEF\xBB\xBF# mine\nlicense_key = k\nemail = e  \nunknown = 1\nkeep_recordings = \"true\"\n"
            "recordings_dir = \"~/Meetings\"\n");
  // After saving, only the owner can read and write the file.
  EXPECT_EQ(test::fileMode(loader.configFilePath()), 0600);
  const auto config = loader.loadConfig();
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->keepRecordings);
  EXPECT_EQ(config->recordingsDir, u"~/Meetings"_s);

  // Passing nullopt removes the key, so recordingsDir reads back as absent.
  ASSERT_TRUE(loader.saveConfigValue(u"recordings_dir"_s, std::nullopt));
  EXPECT_EQ(loader.loadConfig()->recordingsDir, std::nullopt);
}

TEST_F(LoadConfig, NoSettingIsSavedWithoutALinkedConfiguration) {
  // Three unlinked states: no file, the unedited template, and a file with no license_key.
  const QList<std::optional<QByteArray>> files{std::nullopt, ConfigLoader::configTemplate().toUtf8(),
                                               QByteArray("email = e\n")};
  for (const std::optional<QByteArray>& file : files) {
    // Removing first clears the file left by the previous round; in the nullopt round the file
    // must then stay absent.
    QFile::remove(loader.configFilePath());
    if (file) write(*file);
    const auto saved = loader.saveConfigValue(u"keep_recordings"_s, u"true"_s);
    ASSERT_FALSE(saved.has_value());
    // The save error wraps the load error, whose description begins with Config file.
    EXPECT_TRUE(saved.error().description().startsWith(u"Settings can't be saved: Config file"_s))
        << saved.error().description().toStdString();
    // A refused save must not create a missing file and must leave an existing one unchanged.
    EXPECT_EQ(QFile::exists(loader.configFilePath()), file.has_value());
    if (file) {
      EXPECT_EQ(test::readFile(loader.configFilePath()), *file);
    }
  }
}

TEST(ConfigTemplate, IsTenLinesWithoutFinalLineFeed) {
  test::ScopedEnvironment environment;
  // The environment is pinned here because this test has no fixture and the commented server line
  // is expected to show the default server.
  environment.set("VELTO_DEFAULT_SERVER", u"https://app.velto.example"_s);
  // The comparison is exact, so a final line feed after the last line would fail it.
  EXPECT_EQ(ConfigLoader::configTemplate(),
            u"# Velto configuration\n"
            u"# Edit these values and restart the app.\n"
            u"\n"
            u"license_key = \"your-license-key-here\"\n"
            u"email = \"you@example.com\"\n"
            u"\n"
            u"# Optional settings:\n"
            u"# server = \"https://app.velto.example\"\n"
            u"# keep_recordings = false\n"
            u"# recordings_dir = \"~/tmp/velto\""_s);
}

TEST(ConfigTemplate, WrittenOnlyWhenMissingAndPrivate) {
  QTemporaryDir dir;
  // The parent directory doesn't exist yet, so writing the template must create it.
  const ConfigLoader loader(dir.filePath(u"new/velto"_s));
  ASSERT_TRUE(loader.writeConfigTemplateIfMissing().has_value());
  EXPECT_EQ(test::readFile(loader.configFilePath()), ConfigLoader::configTemplate().toUtf8());
  EXPECT_EQ(test::fileMode(loader.configFilePath()), 0600);
  // The created directory is owner-only, like the file inside it.
  EXPECT_EQ(test::fileMode(loader.configDirectory()), 0700);
  // Until a key is filled in, the device is not linked.
  EXPECT_EQ(loader.loadConfig().error(), ConfigError::missingField(u"license_key"_s));

  test::writeFile(loader.configFilePath(), "license_key = mine");
  // Once a file exists, a second call still succeeds but leaves the user's text as it was.
  ASSERT_TRUE(loader.writeConfigTemplateIfMissing().has_value());
  EXPECT_EQ(test::readFile(loader.configFilePath()), "license_key = mine");
}

}  // namespace
}  // namespace velto
