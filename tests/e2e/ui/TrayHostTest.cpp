#include "support/Printers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

// A child process that is stopped and reaped when the test ends, pass or fail.
// SIGTERM first, so that Xvfb removes its lock file and socket.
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

QString tool(const QString& name) {
  const QString path = QStandardPaths::findExecutable(name);
  if (path.isEmpty()) ADD_FAILURE() << name.toStdString() << " is missing: run scripts/install-deps";
  return path;
}

// The first display number with neither a lock file nor a socket.
int freeDisplay() {
  for (int n = 90; n < 200; ++n) {
    if (!QFile::exists(u"/tmp/.X%1-lock"_s.arg(n)) && !QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n))) return n;
  }
  return -1;
}

class TrayHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int n = freeDisplay();
    ASSERT_GE(n, 0);
    display = u":%1"_s.arg(n);
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);

    xvfb.process->start(tool(u"Xvfb"_s), {display, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(n)); }, 10000))
        << "Xvfb did not start on " << display.toStdString();

    // An XEmbed tray along the top edge of the screen.
    trayer.process->setProcessEnvironment(environment);
    trayer.process->start(tool(u"trayer"_s), {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s,
                                              u"pixel"_s, u"--width"_s, u"120"_s, u"--height"_s, u"24"_s});
    ASSERT_TRUE(trayer.process->waitForStarted(5000));
  }

  // Reads the probe's output until a line starting with `prefix` arrives.
  QString waitForLine(const QString& prefix, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      while (probe.process->canReadLine()) {
        const QString line = QString::fromUtf8(probe.process->readLine()).trimmed();
        seen << line;
        if (line.startsWith(prefix)) return line;
      }
      probe.process->waitForReadyRead(100);
    }
    return {};
  }

  void click(int x, int y) {
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start(tool(u"xdotool"_s),
                  {u"mousemove"_s, QString::number(x), QString::number(y), u"click"_s, u"1"_s});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  }

  QString display;
  QProcessEnvironment environment;
  Child xvfb, trayer, probe;  // destroyed in reverse: probe, tray, server
  QStringList seen;
};

TEST_F(TrayHostTest, ClickingTheIconInARealTrayOpensThePanelAndASecondClickClosesIt) {
  probe.process->setProcessEnvironment(environment);
  probe.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.process->start(QStringLiteral(VELTO_TRAY_PROBE));
  ASSERT_TRUE(probe.process->waitForStarted(5000));

  ASSERT_FALSE(waitForLine(u"tray-available"_s).isEmpty()) << seen.join(u'\n').toStdString();
  const QStringList icon = waitForLine(u"icon "_s).split(u' ');
  ASSERT_EQ(icon.size(), 3) << seen.join(u'\n').toStdString();
  const int x = icon[1].toInt();
  const int y = icon[2].toInt();

  click(x, y);
  EXPECT_FALSE(waitForLine(u"panel-shown"_s).isEmpty()) << seen.join(u'\n').toStdString();

  click(x, y);
  EXPECT_FALSE(waitForLine(u"panel-hidden"_s).isEmpty()) << seen.join(u'\n').toStdString();
  // The closing click must not open the panel again.
  EXPECT_TRUE(waitForLine(u"panel-shown"_s, 1000).isEmpty()) << seen.join(u'\n').toStdString();
}

}  // namespace
}  // namespace velto
