#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

namespace velto::test {

// A child process that is stopped and reaped when the test ends, pass or fail.
// SIGTERM first, so that a display server removes its lock file and socket.
struct Child {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  ~Child() {
    if (process->state() == QProcess::NotRunning) return;
    process->terminate();
    if (!process->waitForFinished(5000)) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
};

// The full path of a program the desktop tests run; a test failure when it is missing.
inline QString tool(const QString& name) {
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) ADD_FAILURE() << name.toStdString() << " is missing: run scripts/install-deps";
  return path;
}

}  // namespace velto::test
