/*
 * Reads and writes the files of the configuration directory. The directory is fixed when the
 * loader is made, from the environment or the home directory, and every file path is joined onto
 * it. loadConfig parses config.toml afresh with the shared key-value reader into an AppConfig,
 * turning each failure into a ConfigError. The writers build whole texts and hand them to
 * writePrivateFileAtomically after ensurePrivateDirectory. saveLinkedConfig and saveConfigValue
 * first call loadConfig to judge the file already there.
 */
#include "config/ConfigLoader.h"

#include "config/DefaultServer.h"
#include "config/PrivateFiles.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace velto {

namespace {

// What the template has where a key belongs.
const QString templateLicenseKey = QStringLiteral("your-license-key-here");

// Adds a slash only when the directory lacks one: "/a/" and "/a" both give "/a/config.toml". An
// empty directory gives the bare name, which resolves against the working directory.
QString joined(const QString& directory, const QString& name) {
  if (directory.isEmpty()) return name;
  return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

const QString configFileName = QStringLiteral("config.toml");
const QString stateFileName = QStringLiteral("state.toml");

}  // namespace

ConfigLoader::ConfigLoader() : m_directory(defaultConfigDirectory()) { migrateLegacyConfigDirectory(); }

ConfigLoader::ConfigLoader(QString directory) : m_directory(std::move(directory)) {}

QString ConfigLoader::configFilePath() const { return joined(m_directory, configFileName); }

QString ConfigLoader::stateFilePath() const { return joined(m_directory, stateFileName); }

QString ConfigLoader::defaultConfigDirectory() {
  // The first variable that is set wins even when empty; an empty directory then means the working
  // directory, and migration checks "." instead, which exists, so nothing is moved.
  for (const char* variable : {"VELTO_CONFIG_DIR", "TARVEL_CONFIG_DIR"}) {
    if (qEnvironmentVariableIsSet(variable)) return qEnvironmentVariable(variable);
  }
  return joined(QDir::homePath(), QStringLiteral(".config/velto"));
}

void ConfigLoader::migrateLegacyConfigDirectory() const {
  // Migration runs only when the chosen directory does not exist yet, so an existing directory is
  // never replaced.
  if (QFileInfo::exists(m_directory.isEmpty() ? QStringLiteral(".") : m_directory)) return;
  // The legacy names are tried in this order; the first rename that succeeds ends the search, and
  // a failed one is logged before the next name is tried.
  for (const char* legacyName : {"tarvel", "tarvelai"}) {
    const QString candidate = joined(QDir::homePath(), QStringLiteral(".config/") + QLatin1String(legacyName));
    if (!QFileInfo::exists(candidate)) continue;
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(candidate).toStdString(), QFile::encodeName(m_directory).toStdString(),
                            error);
    if (!error) {
      qCInfo(lcConfig, "Migrated config directory from %s to %s", VELTO_PRIVATE(candidate), VELTO_PRIVATE(m_directory));
      return;
    }
    qCCritical(lcConfig, "Failed to migrate config directory: %s", error.message().c_str());
  }
}

std::expected<AppConfig, ConfigError> ConfigLoader::loadConfig() const {
  const QString path = configFilePath();
  // Checked before opening so a missing file reports its expected path as fileNotFound; every
  // later read failure is reported as parseError.
  if (!QFileInfo::exists(path)) return std::unexpected(ConfigError::fileNotFound(path));

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(ConfigError::parseError(file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::unexpected(ConfigError::parseError(file.errorString()));
  const std::optional<QString> text = decodeUtf8(bytes);
  if (!text) return std::unexpected(ConfigError::parseError(QStringLiteral("The file is not valid UTF-8 text.")));

  const KeyValueMap values = parseKeyValueText(*text);
  // A key written with an empty value counts as missing, the same as no line at all.
  for (const QString& key : {QStringLiteral("license_key"), QStringLiteral("email")}) {
    if (values.value(key).isEmpty()) return std::unexpected(ConfigError::missingField(key));
  }
  // The template's stand-in is no key: the device is not linked until one is filled in.
  if (values.value(QStringLiteral("license_key")) == templateLicenseKey)
    return std::unexpected(ConfigError::missingField(QStringLiteral("license_key")));

  AppConfig config;
  config.licenseKey = values.value(QStringLiteral("license_key"));
  config.email = values.value(QStringLiteral("email"));
  // The server falls back to the default only when config.toml has no server line.
  config.server = values.value(QStringLiteral("server"), defaultServerUrl());
  // Flags are case-insensitive but lean different ways: keep_recordings and noise_suppression are
  // on only for "true", while stop_when_call_ends and echo_cancellation are off only for "false".
  // A value of "yes" thus turns the first two off and the other two on.
  config.keepRecordings = values.value(QStringLiteral("keep_recordings"), QStringLiteral("false")).toLower() ==
                          QLatin1String("true");
  // The directory is kept exactly as written, even when empty; expanding "~" is left to the
  // recorder.
  if (values.contains(QStringLiteral("recordings_dir"))) config.recordingsDir = values.value(QStringLiteral("recordings_dir"));
  const QString calls = values.value(QStringLiteral("call_detection"), QStringLiteral("ask")).toLower();
  // Any value other than record or off, including a misspelling, falls back to ask; the next lines
  // log it when it is none of the three.
  config.callDetection = calls == u"record" ? CallDetection::record : calls == u"off" ? CallDetection::off : CallDetection::ask;
  if (calls != u"ask" && calls != u"record" && calls != u"off")
    qCWarning(lcConfig, "call_detection = \"%s\" is none of ask, record, off: asking", VELTO_TEXT(calls));
  config.stopWhenCallEnds = values.value(QStringLiteral("stop_when_call_ends"), QStringLiteral("true")).toLower() !=
                            QLatin1String("false");
  config.echoCancellation = values.value(QStringLiteral("echo_cancellation"), QStringLiteral("true")).toLower() !=
                            QLatin1String("false");
  config.noiseSuppression = values.value(QStringLiteral("noise_suppression"), QStringLiteral("false")).toLower() ==
                            QLatin1String("true");

  // The email and directory pass through VELTO_PRIVATE, while the server and flag are logged as
  // they are.
  qCInfo(lcConfig, "Config loaded for %s server=%s keep_recordings=%s recordings_dir=%s", VELTO_PRIVATE(config.email),
         VELTO_TEXT(config.server), log::flag(config.keepRecordings),
         config.recordingsDir ? VELTO_PRIVATE(*config.recordingsDir) : "<default>");
  return config;
}

QString ConfigLoader::configTemplate() {
  return QStringList{
      QStringLiteral("# Velto configuration"),
      QStringLiteral("# Edit these values and restart the app."),
      QString(),
      keyValueLine(QStringLiteral("license_key"), templateLicenseKey),
      QStringLiteral("email = \"you@example.com\""),
      QString(),
      QStringLiteral("# Optional settings:"),
      QStringLiteral("# server = \"") + defaultServerUrl() + QLatin1Char('"'),
      QStringLiteral("# keep_recordings = false"),
      QStringLiteral("# recordings_dir = \"~/tmp/velto\""),
  }.join(QLatin1Char('\n'));
}

std::expected<void, FileError> ConfigLoader::writeConfigTemplateIfMissing() const {
  // Any existing config.toml, readable or not, is left alone.
  if (QFileInfo::exists(configFilePath())) return {};
  if (auto made = ensurePrivateDirectory(m_directory); !made) return made;
  return writePrivateFileAtomically(configFilePath(), configTemplate().toUtf8());
}

std::expected<void, FileError> ConfigLoader::saveLinkedConfig(const QString& licenseKey, const QString& email,
                                                              const QString& server) const {
  if (auto made = ensurePrivateDirectory(m_directory); !made) return made;
  // A file someone wrote that does not read (a typo, a missing email) is
  // kept beside the new one: what it held may still be wanted.
  const QString path = configFilePath();
  // Only a file that fails to load is considered for backup; a valid config is simply replaced.
  if (QFileInfo::exists(path) && !loadConfig()) {
    const QByteArray old = [&path] {
      QFile file(path);
      // A file that cannot be opened reads as empty, which differs from the template, so an empty
      // .bak is written.
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // An untouched template also fails to load, and is not worth keeping, so it is skipped.
    if (old != configTemplate().toUtf8()) {
      // If the backup cannot be written, the function returns before the new config, so the old
      // file stays in place.
      if (auto kept = writePrivateFileAtomically(path + QStringLiteral(".bak"), old); !kept) return kept;
      qCWarning(lcConfig, "Kept the unreadable config.toml as config.toml.bak");
    }
  }
  // The recordings directory is written as an absolute path under the config directory; a relative
  // config directory is resolved against the working directory now.
  const QString recordingsPath = QFileInfo(joined(m_directory, QStringLiteral("recordings"))).absoluteFilePath();
  const QString text = QStringList{
      QStringLiteral("# Written by Velto (device linking)"),
      keyValueLine(QStringLiteral("license_key"), licenseKey),
      keyValueLine(QStringLiteral("email"), email),
      keyValueLine(QStringLiteral("server"), server),
      QStringLiteral("keep_recordings = true"),
      keyValueLine(QStringLiteral("recordings_dir"), recordingsPath),
  }.join(QLatin1Char('\n')) + QLatin1Char('\n');
  if (auto written = writePrivateFileAtomically(path, text.toUtf8()); !written) return written;
  qCInfo(lcConfig, "Config saved for %s", VELTO_PRIVATE(email));
  return {};
}

std::expected<void, FileError> ConfigLoader::saveConfigValue(const QString& key, const std::optional<QString>& value) const {
  // Only a file that loads as a linked config is edited, so a template or broken file is never
  // rewritten line by line.
  if (const auto loaded = loadConfig(); !loaded)
    return std::unexpected(FileError{QStringLiteral("Settings can't be saved: ") + loaded.error().description()});
  // The raw bytes are read again because the parsed map has lost the user's layout, comments and
  // unknown keys, which withKeyValue keeps.
  QFile file(configFilePath());
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(FileError{file.errorString()});
  const QByteArray bytes = file.readAll();
  file.close();
  const std::optional<QString> text = decodeUtf8(bytes);
  if (!text) return std::unexpected(FileError{QStringLiteral("config.toml is not valid UTF-8 text.")});
  const std::optional<QString> changed = withKeyValue(*text, key, value);
  // withKeyValue refuses when a line setting the key holds another line break, such as a lone
  // carriage return, inside it.
  if (!changed) {
    return std::unexpected(FileError{QStringLiteral("The line with ") + key +
                                     QStringLiteral(" in config.toml can't be changed alone; edit the file by hand.")});
  }
  // A leading UTF-8 byte-order mark is put back in front of the changed text so the file keeps it.
  const QByteArray bom = bytes.startsWith("\xEF\xBB\xBF") ? QByteArray("\xEF\xBB\xBF") : QByteArray();
  if (auto written = writePrivateFileAtomically(configFilePath(), bom + changed->toUtf8()); !written) return written;
  qCInfo(lcConfig, "Config changed: %s", VELTO_TEXT(key));
  return {};
}

}  // namespace velto
