/*
 * Test helpers that change environment variables for the lifetime of one object, give each test a
 * throwaway home folder, and write, read and inspect files. ScopedEnvironment records a variable's
 * earlier state before each change and restores every recorded name on destruction. TemporaryHome
 * pairs a temporary directory with such a scope. The file helpers report trouble through gtest
 * assertions or sentinel values.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velto::test {

ScopedEnvironment::~ScopedEnvironment() {
  // Undoing back to front matters when one name was changed twice. The first record holds the
  // value from before the test, so it is applied last. For example, setting HOME twice records
  // [original, first value], and HOME ends as the original.
  for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
    // An empty optional means the variable was absent, so it is removed rather than set to empty
    // text.
    if (it->second) qputenv(it->first.constData(), *it->second);
    else qunsetenv(it->first.constData());
  }
}

void ScopedEnvironment::remember(const char* name) {
  // Presence is recorded apart from the value, so a variable that is set but empty and one that is
  // unset are restored differently.
  m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
}

void ScopedEnvironment::set(const char* name, const QString& value) {
  remember(name);
  qputenv(name, value.toUtf8());
}

void ScopedEnvironment::unset(const char* name) {
  remember(name);
  qunsetenv(name);
}

// m_environment is declared after m_dir, so it is destroyed first: the variables are restored
// before the temporary directory is removed.
TemporaryHome::TemporaryHome() {
  EXPECT_TRUE(m_dir.isValid());
  m_environment.set("HOME", m_dir.path());
  // Recordings made without a configured folder land in the data folder.
  m_environment.set("XDG_DATA_HOME", m_dir.filePath(QStringLiteral(".local/share")));
  // With both removed, config lookups fall back to the temporary home unless a test sets one of
  // them.
  m_environment.unset("VELTO_CONFIG_DIR");
  m_environment.unset("TARVEL_CONFIG_DIR");
}

void writeFile(const QString& path, const QByteArray& bytes) {
  // The mkpath result is not checked here; a folder that can't be made shows up as the open below
  // failing.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // ASSERT_* inside a void helper returns only from this helper, not from the calling test.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A missing or unreadable file gives an empty array, the same as an empty file.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace velto::test

namespace velto::test {

int fileMode(const QString& path) {
  struct stat st{};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; a 0600 file
  // gives 384.
  return int(st.st_mode & 07777);
}

}  // namespace velto::test
