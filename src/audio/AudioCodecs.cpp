#include "audio/AudioCodecs.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

// The module's one entry point: the table, for a caller built against
// `interfaceVersion`, or none.
using Entry = const AudioCodecs* (*)(int interfaceVersion);
constexpr const char* entryName = "velto_audio_codecs";
const QString moduleFile = u"velto-ffmpeg.so"_s;

std::mutex codecsMutex;
const AudioCodecs* chosen = nullptr;

QString couldNotLoad(const QString& why) { return u"the audio encoder could not be loaded: "_s + why; }

// Beside the program (a build tree), else in its library folder (installed:
// bin/velto finds lib/velto/velto-ffmpeg.so).
QStringList moduleLocations() {
  const QDir programDir(QCoreApplication::applicationDirPath());
  return {programDir.filePath(moduleFile), programDir.filePath(QStringLiteral(VELTO_MODULE_DIR) + u"/"_s + moduleFile)};
}

// Every module loaded stays until quit (the file writer and its encoder live
// in it), reachable from here.
void keepLoaded(QLibrary* library) {
  static std::mutex keptMutex;
  static auto* kept = new std::vector<QLibrary*>;
  std::lock_guard lock(keptMutex);
  kept->push_back(library);
}

}  // namespace

std::expected<const AudioCodecs*, QString> loadAudioCodecs(const QString& path) {
  auto* library = new QLibrary(path);
  library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library->load()) {
    const QString error = library->errorString();
    delete library;
    return std::unexpected(couldNotLoad(error));
  }
  const auto entry = reinterpret_cast<Entry>(library->resolve(entryName));
  const AudioCodecs* codecs = entry ? entry(AudioCodecs::interfaceVersion) : nullptr;
  if (!codecs) {
    library->unload();
    delete library;
    return std::unexpected(couldNotLoad(QDir::toNativeSeparators(path) + u" is from another version of Velto"_s));
  }
  keepLoaded(library);
  qCInfo(lcAudioCapture, "Audio encoder loaded from %s", VELTO_TEXT(QDir::toNativeSeparators(path)));
  return codecs;
}

std::expected<const AudioCodecs*, QString> audioCodecs() {
  std::lock_guard lock(codecsMutex);
  if (chosen) return chosen;
  const QStringList locations = moduleLocations();
  for (const QString& path : locations) {
    if (!QFile::exists(path)) continue;
    auto loaded = loadAudioCodecs(path);
    if (!loaded) return loaded;  // tried again at the next recording
    chosen = *loaded;
    return chosen;
  }
  return std::unexpected(couldNotLoad(moduleFile + u" is not installed beside the program"_s));
}

void useAudioCodecs(const AudioCodecs& codecs) {
  std::lock_guard lock(codecsMutex);
  chosen = &codecs;
}

}  // namespace velto
