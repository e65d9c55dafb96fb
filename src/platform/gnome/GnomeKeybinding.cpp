// GNOME's custom keybindings (Settings > Keyboard > Custom Shortcuts) through
// GSettings: Velto's own entry runs `velto --toggle`.
#include "platform/GlobalShortcut.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QStringList>

#include <gio/gio.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

// The first schema holds the list of custom keybinding paths under listKey; the second is each
// entry's name, command and binding, placed at a path such as ourPath.
constexpr const char* mediaKeysSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* keybindingSchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* listKey = "custom-keybindings";
// Velto's entry among the user's custom keybindings.
constexpr const char* ourPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/velto/";
constexpr const char* ourName = "Velto: start or stop recording";
constexpr const char* preferredBinding = "<Control><Alt>r";

// Deleter that lets unique_ptr release a GSettings object with g_object_unref.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

// GNOME and the desktops built on it name it among theirs ("ubuntu:GNOME");
// elsewhere GNOME's settings daemon, which runs the keybinding, is not running.
bool onGnome() {
  // For "ubuntu:GNOME" the list is "ubuntu" and "GNOME"; an unset variable gives one empty name,
  // and so false.
  const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':');
  return desktops.contains(u"GNOME"_s, Qt::CaseInsensitive);
}

// makeGnomeKeybinding checks both schemas before any GSettings is created from them, since
// g_settings_new treats a missing schema as fatal.
bool schemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not ours to free
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

QString stringOf(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  const QString text = QString::fromUtf8(value);
  g_free(value);
  return text;
}

// Read fresh on each call, so edits the user makes in the keyboard settings are seen; the strv
// ends at a null entry and is freed here.
QStringList pathsIn(GSettings* mediaKeys) {
  gchar** paths = g_settings_get_strv(mediaKeys, listKey);
  QStringList list;
  for (gchar** path = paths; *path; ++path) list << QString::fromUtf8(*path);
  g_strfreev(paths);
  return list;
}

// All the QByteArrays are built before any pointer is taken, so the pointers stay valid until
// g_settings_set_strv uses them; false when the key cannot be written.
bool setPaths(GSettings* mediaKeys, const QStringList& paths) {
  std::vector<QByteArray> bytes;
  for (const QString& path : paths) bytes.push_back(path.toUtf8());
  std::vector<const gchar*> strings;
  for (const QByteArray& path : bytes) strings.push_back(path.constData());
  strings.push_back(nullptr);
  return g_settings_set_strv(mediaKeys, listKey, strings.data());
}

// "<Control><Alt>r" as people read it: "Ctrl+Alt+R".
QString acceleratorText(const QString& accelerator) {
  // Modifiers are collected in order, and the key is what follows the last match:
  // "<Control><Alt>r" ends its last match at 14, leaving "r", which gives "Ctrl+Alt+R"; a longer
  // key such as "F9" keeps its case.
  static const QRegularExpression modifier(u"<([A-Za-z0-9_]+)>"_s);
  QStringList parts;
  qsizetype end = 0;
  for (auto match = modifier.globalMatch(accelerator); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    const QString name = found.captured(1);
    parts << (name == u"Control"_s || name == u"Primary"_s || name == u"Ctrl"_s ? u"Ctrl"_s : name);
    end = found.capturedEnd();
  }
  const QString key = accelerator.mid(end);
  // A binding with no key after its modifiers, or an empty one, gives an empty text.
  if (key.isEmpty()) return {};
  parts << (key.size() == 1 ? key.toUpper() : key);
  return parts.join(u'+');
}

class GnomeKeybinding final : public GlobalShortcut {
 public:
  explicit GnomeKeybinding(QString command)
      : m_command(std::move(command)),
        m_mediaKeys(g_settings_new(mediaKeysSchema)),
        m_ours(g_settings_new_with_path(keybindingSchema, ourPath)) {}

  Kind kind() const override { return Kind::keybinding; }

  std::optional<QString> trigger() const override {
    // Nothing while our path is missing from the list, even if the entry's keys still hold values.
    if (!isListed()) return std::nullopt;
    return acceleratorText(stringOf(m_ours.get(), "binding"));
  }

  // The user's other keybindings stay as they are; an entry already there
  // keeps the key the user may have given it.
  void bind() override {
    const bool listed = isListed();
    // A new path is appended to the user's list, and a failed write stops before the entry itself
    // is touched.
    if (!listed && !setPaths(m_mediaKeys.get(), pathsIn(m_mediaKeys.get()) << QString::fromUtf8(ourPath)))
      return fail();
    // Name and command are rewritten each time, so an entry left by a program at another path now
    // runs this one.
    g_settings_set_string(m_ours.get(), "name", ourName);
    g_settings_set_string(m_ours.get(), "command", m_command.toUtf8().constData());
    if (!listed || stringOf(m_ours.get(), "binding").isEmpty()) g_settings_set_string(m_ours.get(), "binding", preferredBinding);
    // The writes are flushed before the signals let listeners read trigger() again.
    g_settings_sync();
    qCInfo(lcShortcut, "Custom keybinding added to GNOME's keyboard settings");
    Q_EMIT changed();
    Q_EMIT bound(true);
  }

  void remove() override {
    QStringList paths = pathsIn(m_mediaKeys.get());
    // The list is written back only when our path was in it, with duplicates also removed; the
    // keys are then reset to their schema defaults.
    if (paths.removeAll(QString::fromUtf8(ourPath)) > 0 && !setPaths(m_mediaKeys.get(), paths)) return fail();
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(m_ours.get(), key);
    g_settings_sync();
    qCInfo(lcShortcut, "Custom keybinding removed from GNOME's keyboard settings");
    Q_EMIT changed();
  }

 private:
  bool isListed() const { return pathsIn(m_mediaKeys.get()).contains(QString::fromUtf8(ourPath)); }

  void fail() {
    const QString reason = u"GNOME's keyboard shortcuts could not be changed."_s;
    qCWarning(lcShortcut, "%s", VELTO_TEXT(reason));
    Q_EMIT failed(reason);
  }

  QString m_command;
  Settings m_mediaKeys;
  Settings m_ours;
};

}  // namespace

std::unique_ptr<GlobalShortcut> makeGnomeKeybinding(const QString& command) {
  // Without GNOME or either schema this is nullptr, and findGlobalShortcut falls back to the
  // command shortcut.
  if (!onGnome() || !schemaInstalled(mediaKeysSchema) || !schemaInstalled(keybindingSchema)) return nullptr;
  return std::make_unique<GnomeKeybinding>(command);
}

}  // namespace velto
