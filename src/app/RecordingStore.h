#pragma once

#include "config/AppConfig.h"
#include "config/Clock.h"
#include "config/ConfigError.h"
#include "config/SavedRecording.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

class QDateTime;

namespace velto {

// The recordings folders seen as the list of recordings not yet uploaded.
// Each recording `velto-….m4a` has a record `velto-….toml` beside it in the
// flat key = value format, written whole (0600) at every change.
class RecordingStore {
 public:
  static constexpr int formatVersion = recordFormatVersion;

  // The folders to look in for recordings (the configured one and the
  // default), and the index of every folder a recording was started in
  // (none: no index), so a recording waits wherever it was made.
  explicit RecordingStore(QStringList directories, QString folderIndex = {});

  static QString recordPath(const QString& recordingPath);

  // Saving a recording's first record ("recording") adds its folder to the index.
  std::expected<void, FileError> save(const SavedRecording& recording) const;
  // The record of one recording; none when there is no readable record of ours.
  std::optional<SavedRecording> load(const QString& recordingPath) const;
  // Drops the record only (the upload manager deletes or keeps the file).
  void forget(const QString& recordingPath) const;
  // Deletes the recording and its record.
  void discard(const QString& recordingPath) const;
  // Moves the recording and its record into `folder` (made when missing,
  // and indexed): renamed, or copied then deleted across file systems. On
  // failure the recording stays where it was, whole.
  std::expected<void, FileError> move(const QString& recordingPath, const QString& folder) const;

  // Every recording not on the service yet, oldest first, except `busy` ones
  // (being recorded, or their recorder still finishing). A recording found mid-recording, or a file of
  // ours without a usable record (an older version, a corrupt record), is
  // offered once its file holds audio, with `defaultTitle` of the file's time
  // when its record is unusable; one that holds none is deleted. A record
  // whose file is gone is forgotten. The indexed folders are looked in too; a
  // folder that no longer exists leaves the index.
  //
  // `probe` tells whether such a file holds audio: true, false, or nothing
  // while that is not known yet (found out elsewhere, off the main thread):
  // the file is then left as it is and not listed. None probes here, at once.
  using Probe = std::function<std::optional<bool>(const QString& recordingPath)>;
  QList<SavedRecording> waiting(const QStringList& busy, const std::function<QString(const QDateTime&)>& defaultTitle,
                                const Probe& probe = {}) const;

  // Whether a recording file holds audio (FFmpeg reads it back); one that
  // cannot be read for want of the codecs counts as holding it, so it is
  // never deleted on a guess. Any thread.
  static bool holdsAudio(const QString& recordingPath);

 private:
  QStringList indexedFolders() const;
  void writeIndex(const QStringList& folders) const;
  void rememberFolder(const QString& folder) const;

  QStringList m_directories;
  QString m_folderIndex;
};

// The recordings in the configured folder, the default one, and every
// folder recorded into before (the folder changed in Settings, a re-link
// that rewrote it): the index lives in the user's data folder.
RecordingStore recordingStoreFor(const std::optional<AppConfig>& config);

}  // namespace velto
