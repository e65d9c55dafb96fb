#pragma once

#include "config/ConfigError.h"

#include <QByteArray>
#include <QString>

#include <expected>

// The configuration directory holds the account's access key, so it is kept the
// way credential files are on Linux: directory 0700, files 0600.
namespace velto {

// Creates `path` with any missing parents; a directory created here gets mode
// 0700. An existing directory is left as it is. A failure says "Could not
// create " + `what` + ": " + the reason.
std::expected<void, FileError> ensurePrivateDirectory(const QString& path,
                                                      const QString& what = QStringLiteral("the configuration directory"));

// Creates a new, empty file that only its owner can read and write, whatever
// the umask; fails with the system's reason when it exists or can't be made.
std::expected<void, FileError> createPrivateFile(const QString& path);

// Replaces the file at `path` whole, or not at all: the bytes go to a temporary
// file in the same directory (mode 0600), which is flushed and renamed over it.
std::expected<void, FileError> writePrivateFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace velto
