#pragma once

#include "config/AppConfig.h"
#include "config/ConfigError.h"
#include "config/KeyValueText.h"
#include "config/LinkingState.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <optional>

namespace velto {

// Owner of the configuration directory and of every read and write of
// config.toml and state.toml. A small value: copies share the directory. One is
// made per process (which places the directory and migrates a legacy one) and
// passed to whoever needs it.
class ConfigLoader {
 public:
  // The default directory, after moving a directory of the product's earlier
  // name into place if there is none yet.
  ConfigLoader();
  // Exactly this directory; nothing is moved.
  explicit ConfigLoader(QString directory);

  const QString& configDirectory() const { return m_directory; }
  QString configFilePath() const;
  QString stateFilePath() const;

  // VELTO_CONFIG_DIR, then TARVEL_CONFIG_DIR (set but empty counts), then ~/.config/velto.
  static QString defaultConfigDirectory();

  // config.toml, read afresh on every call.
  std::expected<AppConfig, ConfigError> loadConfig() const;

  // The file the settings action writes when there is no config.toml yet.
  static QString configTemplate();
  // Writes the template unless config.toml exists; the file then holds a key, so 0600.
  std::expected<void, FileError> writeConfigTemplateIfMissing() const;

  // Writes config.toml after a successful link, replacing it whole.
  std::expected<void, FileError> saveLinkedConfig(const QString& licenseKey, const QString& email,
                                                  const QString& server) const;

  // Changes one setting of a linked device's config.toml (no value: the line
  // goes, and the default holds), keeping every other line, comment and
  // unknown key as the user wrote them; written atomically, 0600. A missing,
  // unlinked or unreadable file is not touched and the error says why.
  std::expected<void, FileError> saveConfigValue(const QString& key, const std::optional<QString>& value) const;

  // state.toml: a flat map that every update reads, changes and writes back whole.
  // Reading never fails (a missing or broken file is empty); failed writes are
  // logged and leave the previous file as it was.
  KeyValueMap loadState() const;
  void saveState(const KeyValueMap& updates) const;
  void removeStateKeys(const QStringList& keys) const;

  std::optional<QString> loadLastSpeakers() const;
  void saveLastSpeakers(const QString& speakers) const;
  // The input chosen as the microphone; empty (no `microphone` line) follows the system's default.
  QString loadMicrophoneChoice() const;
  void saveMicrophoneChoice(const QString& name) const;

  std::optional<LinkingState> loadLinkingState() const;
  void saveLinkingState(const LinkingState& state) const;
  void clearLinkingState() const;

 private:
  void migrateLegacyConfigDirectory() const;
  void writeState(const KeyValueMap& state) const;

  QString m_directory;
};

}  // namespace velto
