/*
 * Keeps each recording's details in a TOML record beside its .m4a file, and finds the recordings
 * still waiting for an upload. save(), load(), forget(), discard() and move() all find the record
 * through recordPath(). A save with status recording adds the file's folder to a JSON index, so
 * waiting() scans the configured folders plus the indexed ones. waiting() drops indexed folders
 * that no longer exist and probes files whose record is missing or still says recording. It then
 * deletes records left without a recording and returns the rest, oldest first.
 */
#include "app/RecordingStore.h"

#include "audio/AudioCodecs.h"
#include "config/KeyValueText.h"
#include "config/PrivateFiles.h"
#include "config/RecordingsDirectory.h"
#include "platform/Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <tuple>

namespace velto {

using namespace Qt::StringLiterals;

namespace {

using Status = SavedRecording::Status;

const QString recordingPattern = QStringLiteral("velto-*.m4a");
const QString recordPattern = QStringLiteral("velto-*.toml");

// Where the file system gives no valid birth time, the last modification time is used.
QDateTime fileTime(const QFileInfo& file) {
  const QDateTime born = file.birthTime();
  return born.isValid() ? born : file.lastModified();
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// A record holds a few short fields; long titles and speakers lists still
// fit many times over. Anything larger is not a record of ours.
constexpr qint64 maxRecordBytes = 1024 * 1024;


// A record that cannot be read is put aside, never written over: whatever
// it still holds can be read by a person.
void keepAside(const QString& recordPath) {
  // An older .broken file is removed first, because the rename fails while a file of that name
  // exists. If the rename still fails, the record stays where it is.
  const QString aside = recordPath + u".broken"_s;
  QFile::remove(aside);
  if (QFile::rename(recordPath, aside))
    qCWarning(lcRecordingStore, "Kept the unreadable record aside as %s", VELTO_TEXT(fileName(aside)));
}

// `from` as `to`: renamed, else copied (0600, as recordings are) and then deleted.
std::expected<void, FileError> moveFile(const QString& from, const QString& to) {
  // Checked first, so a name clash gets its own message instead of a failed rename or copy.
  if (QFile::exists(to))
    return std::unexpected(FileError{u"Could not move "_s + fileName(from) + u": the new folder has a file of that name"_s});
  if (QFile::rename(from, to)) return {};
  QFile source(from);
  if (!source.copy(to)) {
    QFile::remove(to);  // a partial copy
    return std::unexpected(FileError{u"Could not move "_s + fileName(from) + u": "_s + source.errorString()});
  }
  QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The source is removed only after a full copy. A failed removal is not reported, and the file
  // is then left in both folders.
  QFile::remove(from);
  return {};
}

}  // namespace

RecordingStore::RecordingStore(QStringList directories, QString folderIndex)
    : m_directories(std::move(directories)), m_folderIndex(std::move(folderIndex)) {
  // Duplicates are dropped by exact spelling only. waiting() also merges folders that differ only
  // in spelling.
  m_directories.removeDuplicates();
}

// The index: a JSON array of absolute folder paths.
QStringList RecordingStore::indexedFolders() const {
  QFile file(m_folderIndex);
  // A missing index path or index file reads as no folders. Non-array JSON gives an empty array,
  // and non-string entries are skipped.
  if (m_folderIndex.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  QStringList folders;
  for (const QJsonValue& folder : QJsonDocument::fromJson(file.read(maxRecordBytes)).array())
    if (folder.isString()) folders << folder.toString();
  return folders;
}

void RecordingStore::writeIndex(const QStringList& folders) const {
  const QByteArray json = QJsonDocument(QJsonArray::fromStringList(folders)).toJson(QJsonDocument::Compact);
  // The data folder need not exist yet when recordings go elsewhere.
  auto written = ensurePrivateDirectory(QFileInfo(m_folderIndex).absolutePath(), u"the data folder"_s);
  if (written) written = writePrivateFileAtomically(m_folderIndex, json);
  if (!written)
    qCCritical(lcRecordingStore, "Could not save the list of recordings folders: %s",
               VELTO_TEXT(written.error().description()));
}

void RecordingStore::rememberFolder(const QString& folder) const {
  // With no index path, no folder is ever remembered, and waiting() sees only the configured
  // folders.
  if (m_folderIndex.isEmpty()) return;
  QStringList folders = indexedFolders();
  // A folder already listed causes no write.
  if (!folders.contains(folder)) writeIndex(folders << folder);
}

QString RecordingStore::recordPath(const QString& recordingPath) {
  const QFileInfo file(recordingPath);
  // /r/velto-a.m4a gives /r/velto-a.toml. completeBaseName keeps inner dots, so velto-1.2.m4a
  // gives velto-1.2.toml.
  return file.dir().filePath(file.completeBaseName() + QStringLiteral(".toml"));
}

std::expected<void, FileError> RecordingStore::save(const SavedRecording& recording) const {
  // Only a save with status recording adds the folder. This lets waiting() find the file even when
  // its folder is not among the configured ones.
  if (recording.status == Status::recording) rememberFolder(QFileInfo(recording.filePath).absolutePath());
  const auto written = writePrivateFileAtomically(recordPath(recording.filePath), recordText(recording).toUtf8());
  if (!written)
    qCCritical(lcRecordingStore, "Could not save the details of %s: %s", VELTO_TEXT(fileName(recording.filePath)),
               VELTO_TEXT(written.error().description()));
  // The failure is both logged and returned; a caller may ignore the result.
  return written;
}

std::optional<SavedRecording> RecordingStore::load(const QString& recordingPath) const {
  QFile file(recordPath(recordingPath));
  // No record gives nullopt without a log line. Every other failure is logged and also gives
  // nullopt, so callers cannot tell the two apart.
  if (!file.exists()) return std::nullopt;
  const QString name = fileName(file.fileName());
  auto ignored = [&name](const char* why) {
    qCWarning(lcRecordingStore, "Ignoring the record %s: %s", VELTO_TEXT(name), why);
    return std::nullopt;
  };
  if (!file.open(QIODevice::ReadOnly)) return ignored("it cannot be read");
  // The read below is capped as well, so a file that has grown since this check still yields at
  // most maxRecordBytes.
  if (file.size() > maxRecordBytes) return ignored("it is too large");
  const std::optional<QString> text = decodeUtf8(file.read(maxRecordBytes));
  if (!text) return ignored("it is not UTF-8 text");
  QString whyNot;
  std::optional<SavedRecording> record = readRecord(*text, recordingPath, &whyNot);
  if (!record) return ignored(qUtf8Printable(whyNot));
  return record;
}

void RecordingStore::forget(const QString& recordingPath) const { QFile::remove(recordPath(recordingPath)); }

void RecordingStore::discard(const QString& recordingPath) const {
  // Both removals are best-effort, and the log line is written either way.
  QFile::remove(recordingPath);
  forget(recordingPath);
  qCInfo(lcRecordingStore, "Discarded %s", VELTO_TEXT(fileName(recordingPath)));
}

std::expected<void, FileError> RecordingStore::move(const QString& recordingPath, const QString& folder) const {
  if (auto made = ensurePrivateDirectory(folder, u"the recordings directory"_s); !made) return made;
  const QString movedPath = QDir(folder).filePath(fileName(recordingPath));
  const QString record = recordPath(recordingPath);
  // The recording moves first. If its record then fails to move, the recording is moved back so
  // the pair stays together; the result of that move back is ignored.
  if (auto moved = moveFile(recordingPath, movedPath); !moved) return moved;
  if (QFile::exists(record)) {
    if (auto moved = moveFile(record, recordPath(movedPath)); !moved) {
      (void)moveFile(movedPath, recordingPath);  // back, to its record
      return moved;
    }
  }
  // The new folder goes into the index so that waiting() keeps finding the recording there.
  rememberFolder(QFileInfo(movedPath).absolutePath());
  qCInfo(lcRecordingStore, "Moved %s to the recordings folder", VELTO_TEXT(fileName(recordingPath)));
  return {};
}

QList<SavedRecording> RecordingStore::waiting(const QStringList& busy,
                                              const std::function<QString(const QDateTime&)>& defaultTitle,
                                              const Probe& probe) const {
  QStringList skipped;
  // Busy paths are made absolute so they match the absoluteFilePath compared below.
  for (const QString& path : busy) skipped << QFileInfo(path).absoluteFilePath();
  // Each folder once, however it is spelled.
  QStringList directories;
  const auto add = [&directories](const QString& folder) {
    // For example, /a/b/../rec/ and /a/rec both become /a/rec.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!directories.contains(clean)) directories << clean;
  };
  for (const QString& folder : m_directories) add(folder);
  QStringList indexed = indexedFolders();
  const qsizetype known = indexed.size();
  indexed.removeIf([](const QString& folder) {
    if (QFileInfo(folder).isDir()) return false;
    qCInfo(lcRecordingStore, "Forgot the recordings folder %s: it no longer exists", VELTO_PRIVATE(folder));
    return true;
  });
  // The index is rewritten only when a folder was dropped from it.
  if (indexed.size() != known) writeIndex(indexed);
  // Configured folders come first and keep their order; indexed ones add only folders not yet
  // listed.
  for (const QString& folder : indexed) add(folder);

  QList<SavedRecording> found;
  for (const QString& directory : directories) {
    const QDir folder(directory);
    for (const QFileInfo& file : folder.entryInfoList({recordingPattern}, QDir::Files)) {
      const QString path = file.absoluteFilePath();
      if (skipped.contains(path)) continue;
      std::optional<SavedRecording> saved = load(path);
      // Uploaded recordings are left out, but their files are not touched.
      if (saved && saved->status == Status::uploaded) continue;
      // Any other settled status, such as waiting or failed, is listed without probing the file.
      if (saved && saved->status != Status::recording) {
        found << *saved;
        continue;
      }
      // Ended mid-recording (a crash, a logout) or without a usable record:
      // the file decides.
      const std::optional<bool> audio = probe ? probe(path) : std::optional<bool>(holdsAudio(path));
      if (!audio) continue;  // known later
      if (!*audio) {
        // A file with no audio goes along with its record, if it has one.
        discard(path);
        qCInfo(lcRecordingStore, "%s held no audio and was deleted", VELTO_TEXT(fileName(path)));
        continue;
      }
      if (!saved) {
        // A record that exists but could not be read is moved aside before a new record is written
        // at its path.
        if (QFile::exists(recordPath(path))) keepAside(recordPath(path));
        const QDateTime at = fileTime(file);
        // A fresh record: its title comes from defaultTitle at the file's birth or modification
        // time, which is also its start.
        saved = SavedRecording{path,           defaultTitle(at), {}, std::nullopt, std::nullopt, std::nullopt,
                               timePointOf(at), Status::waiting,  {}};
      }
      // A record that still said recording is turned to waiting too.
      saved->status = Status::waiting;
      (void)save(*saved);  // probed once: from now on it is simply waiting
      found << *saved;
    }
    // Records whose recording is gone have nothing left to upload.
    for (const QFileInfo& record : folder.entryInfoList({recordPattern}, QDir::Files)) {
      // A record stays only while velto-x.m4a exists for its velto-x.toml. A busy recording still
      // has its file, so its record is kept.
      if (QFile::exists(folder.filePath(record.completeBaseName() + QStringLiteral(".m4a")))) continue;
      QFile::remove(record.absoluteFilePath());
      qCInfo(lcRecordingStore, "Forgot %s: its recording no longer exists", VELTO_TEXT(record.fileName()));
    }
  }
  // Oldest first; the same start (one copied into two folders) by path, so the order never varies.
  std::ranges::sort(found, {}, [](const SavedRecording& saved) { return std::tuple(saved.startedAt, saved.filePath); });
  return found;
}

bool RecordingStore::holdsAudio(const QString& recordingPath) {
  const auto codecs = audioCodecs();
  // Without codecs the file cannot be checked, so it counts as holding audio: it is listed and
  // never deleted unread.
  if (!codecs) {
    qCWarning(lcRecordingStore, "%s: %s kept unread", VELTO_TEXT(codecs.error()), VELTO_TEXT(fileName(recordingPath)));
    return true;
  }
  return (*codecs)->recordingHoldsAudio(recordingPath);
}

RecordingStore recordingStoreFor(const std::optional<AppConfig>& config) {
  // The default folder is always searched, and a configured folder goes before it. The index sits
  // in the default folder's parent directory, whatever folder is configured.
  const QString defaultFolder = recordingsDirectory(std::nullopt);
  QStringList folders{defaultFolder};
  if (config) folders.prepend(recordingsDirectory(config->recordingsDir));
  return RecordingStore(folders, QFileInfo(defaultFolder).dir().filePath(u"recording-folders.json"_s));
}

}  // namespace velto
