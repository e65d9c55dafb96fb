#pragma once

#include "Printers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace velto::test {

// Sets or unsets environment variables and puts them back on destruction.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void set(const char* name, const QString& value);
  void unset(const char* name);

 private:
  void remember(const char* name);
  QList<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// A fresh temporary HOME (and data folder inside it) with neither configuration variable set.
class TemporaryHome {
 public:
  TemporaryHome();
  QString path() const { return m_dir.path(); }
  QString file(const QString& relative) const { return m_dir.filePath(relative); }
  ScopedEnvironment& environment() { return m_environment; }

 private:
  QTemporaryDir m_dir;
  ScopedEnvironment m_environment;
};

// Writes bytes to a file, creating parent directories.
void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);
// The permission bits of a file or directory (e.g. 0600), or -1 when it is missing.
int fileMode(const QString& path);

}  // namespace velto::test
