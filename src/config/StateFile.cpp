// ConfigLoader's state.toml operations.
#include "config/ConfigLoader.h"

#include "config/PrivateFiles.h"
#include "platform/Log.h"

#include <QFile>
#include <QFileInfo>

namespace velto {

// A state file that is missing, unopenable, cut short by a read error or not valid UTF-8 reads as
// an empty map, just as a new one would.
KeyValueMap ConfigLoader::loadState() const {
  QFile file(stateFilePath());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return {};
  const std::optional<QString> text = decodeUtf8(bytes);
  return text ? parseKeyValueText(*text) : KeyValueMap{};
}

void ConfigLoader::writeState(const KeyValueMap& state) const {
  QString text;
  // The whole file is rebuilt from the map in key order, so comments and lines that did not parse
  // are not kept.
  for (auto entry = state.cbegin(); entry != state.cend(); ++entry) text += keyValueLine(entry.key(), entry.value()) + QLatin1Char('\n');
  const auto written = writePrivateFileAtomically(stateFilePath(), text.toUtf8());
  // A failed write is only logged; because the write is atomic, the previous file stays as it was.
  if (!written) qCCritical(lcConfig, "Failed to save state: %s", VELTO_TEXT(written.error().description()));
}

void ConfigLoader::saveState(const KeyValueMap& updates) const {
  // The directory has to exist before the temporary file can be created beside the state file.
  if (const auto made = ensurePrivateDirectory(m_directory); !made) {
    qCCritical(lcConfig, "Failed to save state: %s", VELTO_TEXT(made.error().description()));
    return;
  }
  // Read, merge, write: each update replaces its key and every other stored key is kept.
  KeyValueMap state = loadState();
  state.insert(updates);
  writeState(state);
}

void ConfigLoader::removeStateKeys(const QStringList& keys) const {
  if (const auto made = ensurePrivateDirectory(m_directory); !made) {
    qCCritical(lcConfig, "Failed to save state: %s", VELTO_TEXT(made.error().description()));
    return;
  }
  KeyValueMap state = loadState();
  for (const QString& key : keys) state.remove(key);
  writeState(state);
}

std::optional<QString> ConfigLoader::loadLastSpeakers() const {
  const KeyValueMap state = loadState();
  const auto found = state.constFind(QStringLiteral("last_speakers"));
  // A missing key gives nothing, which callers can tell apart from a saved empty list.
  if (found == state.cend()) return std::nullopt;
  return found.value();
}

void ConfigLoader::saveLastSpeakers(const QString& speakers) const {
  saveState({{QStringLiteral("last_speakers"), speakers}});
  qCDebug(lcConfig, "Saved last speakers");
}

// A missing key reads as an empty name, the same as the system's default input.
QString ConfigLoader::loadMicrophoneChoice() const { return loadState().value(QStringLiteral("microphone")); }

void ConfigLoader::saveMicrophoneChoice(const QString& name) const {
  // An empty name removes the key instead of storing an empty value.
  if (name.isEmpty()) removeStateKeys({QStringLiteral("microphone")});
  else saveState({{QStringLiteral("microphone"), name}});
  qCDebug(lcConfig, "Saved microphone choice %s", VELTO_PRIVATE(name));
}

std::optional<LinkingState> ConfigLoader::loadLinkingState() const {
  return linkingStateFromEntries(loadState());
}

void ConfigLoader::saveLinkingState(const LinkingState& state) const {
  saveState(linkingStateEntries(state));
  // The device id lets whoever holds it collect the access key, so it stays out of logs.
  qCDebug(lcConfig, "Saved linking state for device %s", VELTO_PRIVATE(state.deviceID));
}

void ConfigLoader::clearLinkingState() const {
  // With all four keys gone, loadLinkingState gives nothing until a link is saved again.
  removeStateKeys(linkingKeys::all);
  qCDebug(lcConfig, "Cleared linking state");
}

}  // namespace velto
