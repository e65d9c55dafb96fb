/*
 * Makes the private directory and files with POSIX calls and writes files through QSaveFile,
 * returning each failure as a FileError with a readable reason. The directory is made in two
 * steps, so that only its last component is created with mode 0700, while std::filesystem makes
 * its parents with default modes.
 */
#include "config/PrivateFiles.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace velto {

std::expected<void, FileError> ensurePrivateDirectory(const QString& path, const QString& what) {
  // An empty path means the current directory, which is normally already a directory and so
  // returns at once.
  const QFileInfo info(path.isEmpty() ? QStringLiteral(".") : path);
  if (info.isDir()) return {};
  std::error_code error;
  // Only the parents are made here, since absolutePath drops the last component; their modes
  // follow the umask.
  std::filesystem::create_directories(std::filesystem::path(info.absolutePath().toStdString()), error);
  if (error) {
    return std::unexpected(FileError{QStringLiteral("Could not create ") + what + QStringLiteral(": ") +
                                     QString::fromStdString(error.message())});
  }
  // The umask can still remove bits from 0700. EEXIST is accepted, so a directory made by another
  // process in the meantime is not an error.
  if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(FileError{QStringLiteral("Could not create ") + what + QStringLiteral(": ") +
                                     QString::fromLocal8Bit(std::strerror(errno))});
  }
  return {};
}

std::expected<void, FileError> createPrivateFile(const QString& path) {
  // O_EXCL makes an existing file an error instead of truncating it. The descriptor is closed at
  // once because only the file's existence and mode are wanted.
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(FileError{QString::fromLocal8Bit(std::strerror(errno))});
  ::close(fd);
  return {};
}

std::expected<void, FileError> writePrivateFileAtomically(const QString& path, const QByteArray& bytes) {
  const QString name = QFileInfo(path).fileName();
  auto failure = [&name](const QString& reason) {
    return std::unexpected(FileError{QStringLiteral("Could not write ") + name + QStringLiteral(": ") + reason});
  };
  QSaveFile file(path);
  // Unbuffered: a buffered write that fails only at commit is renamed into place
  // truncated by Qt 6.4, so every write must report its own failure here.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return failure(file.errorString());
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) return failure(file.errorString());
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    // Cancelling drops the temporary file, so the file at `path` keeps its previous contents.
    file.cancelWriting();
    return failure(reason);
  }
  // The temporary file's data is forced to disk before commit renames it over the target.
  if (::fsync(file.handle()) != 0) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    file.cancelWriting();
    return failure(reason);
  }
  if (!file.commit()) return failure(file.errorString());
  return {};
}

}  // namespace velto
