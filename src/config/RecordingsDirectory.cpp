#include "config/RecordingsDirectory.h"

#include <QDir>
#include <QStandardPaths>

namespace velto {

QString expandTilde(const QString& path) {
  if (path == QStringLiteral("~")) return QDir::homePath();
  if (path.startsWith(QStringLiteral("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

QString recordingsDirectory(const std::optional<QString>& configured) {
  // A relative folder is taken from the home folder, not from wherever the
  // program happened to be started: the same folder at every start.
  if (configured && !configured->trimmed().isEmpty()) return QDir::home().absoluteFilePath(expandTilde(*configured));
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/velto/recordings");
}

}  // namespace velto
