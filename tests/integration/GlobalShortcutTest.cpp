// The start-or-stop shortcut where the desktop has no portal for it: GNOME's
// custom keybindings, through GSettings' keyfile back end in the test's own
// configuration folder with the media-keys schemas GNOME installs; and the
// way findGlobalShortcut picks on each kind of desktop. GSettings settles
// its back end and its schemas once per process: each case runs in one of
// its own (as CTest runs them).
#include "platform/GlobalShortcut.h"

#include "support/FakeShortcutPortal.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QTemporaryDir>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

constexpr const char* mediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* keybindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* customPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
const QString ours = QString::fromUtf8(customPath) + u"velto/"_s;
const QString users = QString::fromUtf8(customPath) + u"custom0/"_s;

bool schemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  return schema != nullptr;
}

class GnomeKeybinding : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    environment.set("GSETTINGS_BACKEND", u"keyfile"_s);
    environment.set("XDG_CONFIG_HOME", dir.path());
    environment.set("XDG_CURRENT_DESKTOP", u"ubuntu:GNOME"_s);
    ASSERT_TRUE(schemaInstalled(mediaKeysSchema)) << "GNOME's media-keys schemas: gnome-settings-daemon-common";
    mediaKeys = g_settings_new(mediaKeysSchema);
    // The user's own shortcut, there before Velto's.
    setList({users});
    GSettings* custom0 = entry(users);
    g_settings_set_string(custom0, "name", "Screenshot tool");
    g_settings_set_string(custom0, "command", "flameshot gui");
    g_settings_set_string(custom0, "binding", "<Super>s");
    g_object_unref(custom0);
  }
  void TearDown() override {
    if (mediaKeys) g_object_unref(mediaKeys);
  }

  GSettings* entry(const QString& path) { return g_settings_new_with_path(keybindingSchema, path.toUtf8().constData()); }
  QStringList list() const {
    gchar** paths = g_settings_get_strv(mediaKeys, "custom-keybindings");
    QStringList found;
    for (gchar** path = paths; *path; ++path) found << QString::fromUtf8(*path);
    g_strfreev(paths);
    return found;
  }
  void setList(const QStringList& paths) {
    std::vector<QByteArray> bytes;
    std::vector<const gchar*> strings;
    for (const QString& path : paths) bytes.push_back(path.toUtf8());
    for (const QByteArray& path : bytes) strings.push_back(path.constData());
    strings.push_back(nullptr);
    g_settings_set_strv(mediaKeys, "custom-keybindings", strings.data());
  }
  // The keys of the entry at `path`: name, command, binding.
  QStringList keysOf(const QString& path) {
    GSettings* settings = entry(path);
    QStringList keys;
    for (const char* key : {"name", "command", "binding"}) {
      gchar* value = g_settings_get_string(settings, key);
      keys << QString::fromUtf8(value);
      g_free(value);
    }
    g_object_unref(settings);
    return keys;
  }
  // What GNOME's settings daemon runs for the entry: the command split as its parser splits it.
  QStringList argumentsOf(const QString& command) {
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.toUtf8().constData(), nullptr, &argv, nullptr)) return {};
    QStringList arguments;
    for (gchar** argument = argv; *argument; ++argument) arguments << QString::fromUtf8(*argument);
    g_strfreev(argv);
    return arguments;
  }

  QTemporaryDir dir;
  test::ScopedEnvironment environment;
  GSettings* mediaKeys = nullptr;
};

// A program path a shell would split, and a quote in it.
const QString program = u"/opt/Velto's apps/bin/velto"_s;

TEST_F(GnomeKeybinding, IsAddedBesideTheUsersOwnOnceAndRunsThisProgram) {
  const std::unique_ptr<GlobalShortcut> shortcut = makeGnomeKeybinding(toggleCommand(program));
  ASSERT_NE(shortcut, nullptr);
  EXPECT_EQ(shortcut->kind(), GlobalShortcut::Kind::keybinding);
  EXPECT_EQ(shortcut->trigger(), std::nullopt);
  int bound = 0;
  QObject::connect(shortcut.get(), &GlobalShortcut::bound, [&](bool held) { bound += held ? 1 : 100; });

  shortcut->bind();
  EXPECT_EQ(list(), (QStringList{users, ours}));
  const QStringList keys = keysOf(ours);
  EXPECT_EQ(keys[0], u"Velto: start or stop recording"_s);
  EXPECT_EQ(argumentsOf(keys[1]), (QStringList{program, u"--toggle"_s}));
  EXPECT_EQ(keys[2], u"<Control><Alt>r"_s);
  EXPECT_EQ(shortcut->trigger(), u"Ctrl+Alt+R"_s);
  EXPECT_EQ(bound, 1);
  EXPECT_TRUE(test::readFile(dir.filePath(u"glib-2.0/settings/keyfile"_s)).contains("custom-keybindings/velto/"))
      << "written where GNOME's settings daemon reads it, not only in this process";

  // The user gave it another key in GNOME's settings; adding again changes nothing.
  GSettings* settings = entry(ours);
  g_settings_set_string(settings, "binding", "<Super>F8");
  g_object_unref(settings);
  shortcut->bind();
  EXPECT_EQ(list(), (QStringList{users, ours}));
  EXPECT_EQ(keysOf(ours)[2], u"<Super>F8"_s);
  EXPECT_EQ(shortcut->trigger(), u"Super+F8"_s);
  EXPECT_EQ(keysOf(users), (QStringList{u"Screenshot tool"_s, u"flameshot gui"_s, u"<Super>s"_s}));
}

TEST_F(GnomeKeybinding, RemoveTakesOutOnlyItsOwnEntry) {
  const std::unique_ptr<GlobalShortcut> shortcut = makeGnomeKeybinding(toggleCommand(program));
  ASSERT_NE(shortcut, nullptr);
  shortcut->bind();
  setList({ours, users});  // the user's list, reordered meanwhile
  shortcut->remove();
  EXPECT_EQ(list(), QStringList{users});
  EXPECT_EQ(keysOf(ours), (QStringList{QString(), QString(), QString()})) << "its keys back to their defaults";
  EXPECT_EQ(keysOf(users), (QStringList{u"Screenshot tool"_s, u"flameshot gui"_s, u"<Super>s"_s}));
  EXPECT_EQ(shortcut->trigger(), std::nullopt);
  shortcut->remove();
  EXPECT_EQ(list(), QStringList{users}) << "removing twice takes nothing else";
}

// Which way each desktop gets: its portal wherever it has one, GNOME's
// keybindings where the portal is missing (GNOME 43), the command elsewhere,
// also where GNOME's schemas are installed but GNOME does not run (nothing
// would run the keybinding there).
struct Desktop {
  const char* name;
  const char* currentDesktop;  // XDG_CURRENT_DESKTOP
  bool portal;
  bool gnomeSchemas;
  GlobalShortcut::Kind expected;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

class FindGlobalShortcut : public testing::TestWithParam<Desktop> {};

TEST_P(FindGlobalShortcut, PicksTheWayTheDesktopOffers) {
  const Desktop& desktop = GetParam();
  QTemporaryDir dir;
  test::ScopedEnvironment environment;
  environment.set("GSETTINGS_BACKEND", u"keyfile"_s);
  environment.set("XDG_CONFIG_HOME", dir.path());
  environment.set("XDG_CURRENT_DESKTOP", QString::fromUtf8(desktop.currentDesktop));
  if (!desktop.gnomeSchemas) environment.set("XDG_DATA_DIRS", dir.path());  // no schemas there
  std::unique_ptr<test::FakeShortcutPortal> portal;
  if (desktop.portal) portal = std::make_unique<test::FakeShortcutPortal>();

  QObject context;
  std::optional<std::unique_ptr<GlobalShortcut>> found;
  findGlobalShortcut(&context, u"/usr/bin/velto"_s, [&](std::unique_ptr<GlobalShortcut> shortcut) { found = std::move(shortcut); });
  ASSERT_TRUE(test::waitUntil([&] { return found.has_value(); }));
  ASSERT_NE(*found, nullptr);
  EXPECT_EQ((*found)->kind(), desktop.expected);
  EXPECT_EQ((*found)->trigger(), std::nullopt) << "nothing bound by looking";
}

INSTANTIATE_TEST_SUITE_P(Desktops, FindGlobalShortcut,
                         testing::Values(Desktop{"Portal", "KDE", true, true, GlobalShortcut::Kind::portal},
                                         Desktop{"GnomeWithoutPortal", "ubuntu:GNOME", false, true, GlobalShortcut::Kind::keybinding},
                                         Desktop{"GnomeSchemasOnSway", "sway", false, true, GlobalShortcut::Kind::command},
                                         Desktop{"GnomeWithoutSchemas", "GNOME", false, false, GlobalShortcut::Kind::command}),
                         [](const testing::TestParamInfo<Desktop>& desktop) { return std::string(desktop.param.name); });

TEST(ToggleCommand, QuotesOnlyWhatAShellWouldSplit) {
  EXPECT_EQ(toggleCommand(u"/usr/bin/velto"_s), u"/usr/bin/velto --toggle"_s);
  EXPECT_EQ(toggleCommand(u"/opt/my apps/velto"_s), u"'/opt/my apps/velto' --toggle"_s);
  EXPECT_EQ(toggleCommand(u"/opt/it's/velto"_s), u"'/opt/it'\\''s/velto' --toggle"_s);
}

}  // namespace
}  // namespace velto
