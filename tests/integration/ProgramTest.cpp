// The velto binary as a user and a script meet it: its options, one instance
// per session, --status and --toggle, and a clean end on SIGTERM.
#include "support/Printers.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// What one finished run of the binary left behind: its exit code, with standard output and
// standard error each decoded as UTF-8.
struct Outcome {
  int exitCode;
  QString out;
  QString err;
};

// Starts `program` with `arguments` in `environment` and waits up to 30 seconds. By default it
// runs the built binary; a test can pass a copy placed elsewhere.
Outcome runVelto(const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 const QString& program = QStringLiteral(VELTO_BINARY)) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  process.waitForFinished(30000);
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
          QString::fromUtf8(process.readAllStandardError())};
}

TEST(Program, Options) {
  const Outcome version = runVelto({u"--version"_s});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.startsWith(u"velto "_s)) << version.out.toStdString();
  const Outcome help = runVelto({u"--help"_s});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.contains(u"--toggle"_s));
  // An unknown option is a usage error, and so are two script options at once. Each must exit with
  // code 2 and print a line on standard error that begins with the program's name.
  for (const QStringList& wrong : {QStringList{u"--bogus"_s}, QStringList{u"--toggle"_s, u"--status"_s}}) {
    const Outcome run = runVelto(wrong);
    EXPECT_EQ(run.exitCode, 2) << wrong.join(u' ').toStdString();
    EXPECT_TRUE(run.err.startsWith(u"velto: "_s)) << run.err.toStdString();
  }
}

#ifdef VELTO_WITH_DBUS
// A Velto of its own: its configuration in `configDir` (none: not linked),
// its service nowhere to be reached.
QProcessEnvironment unlinkedVelto(const QTemporaryDir& configDir) {
  // Starts from the test's own environment so the child reaches the same session bus.
  // JOURNAL_STREAM is dropped because it tells a process that its standard error goes to the
  // journal, and the SIGTERM test reads the program's log lines from standard error.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"JOURNAL_STREAM"_s);
  environment.insert(u"VELTO_CONFIG_DIR"_s, configDir.path());
  environment.insert(u"VELTO_DEFAULT_SERVER"_s, u"http://127.0.0.1:%1"_s.arg(test::closedPort()));
  return environment;
}

// A configuration as linking leaves it, recording into `recordings`.
bool writeLinkedConfig(const QTemporaryDir& configDir, const QProcessEnvironment& environment, const QString& recordings) {
  // The server is copied from VELTO_DEFAULT_SERVER, so a linked Velto still talks to the closed
  // port. Returns false if the file can't be opened or nothing was written.
  QFile config(configDir.filePath(u"config.toml"_s));
  return config.open(QIODevice::WriteOnly) &&
         config.write("license_key = \"k1\"\nemail = \"ann@example.com\"\nserver = \"" +
                      environment.value(u"VELTO_DEFAULT_SERVER"_s).toUtf8() + "\"\nrecordings_dir = \"" +
                      recordings.toUtf8() + "\"\n") > 0;
}

// Runs with the test's unchanged environment and expects no Velto on that session bus. The exact
// message on standard error and exit code 1 are what scripts rely on.
TEST(Program, ScriptsWithoutARunningVeltoAreToldSoAndFail) {
  const Outcome notRunning = runVelto({u"--status"_s});
  EXPECT_EQ(notRunning.exitCode, 1);
  EXPECT_EQ(notRunning.err, u"velto: Velto is not running\n"_s);
}

TEST(Program, RunsOncePerSessionAnswersScriptsAndEndsCleanlyOnSigterm) {
  QTemporaryDir configDir;
  const QProcessEnvironment environment = unlinkedVelto(configDir);

  QProcess velto;
  velto.setProcessEnvironment(environment);
  velto.start(QStringLiteral(VELTO_BINARY), {});
  ASSERT_TRUE(velto.waitForStarted());

  // Without a configuration it links, and the service can't be reached.
  Outcome status;
  // Polls --status for up to 20 seconds. Right after start the program is still trying to link,
  // and only once that fails against the closed port does status read "notConfigured: Can't…".
  ASSERT_TRUE(test::waitUntil([&] {
    status = runVelto({u"--status"_s}, environment);
    return status.out.startsWith(u"notConfigured: Can't"_s);
  }, 20s)) << status.out.toStdString() << status.err.toStdString();
  // The port differs on each run, so the whole line is matched with \d+ in its place.
  EXPECT_TRUE(QRegularExpression(u"^notConfigured: Can't reach 127\\.0\\.0\\.1:\\d+\\. Check your connection\\.\n$"_s)
                  .match(status.out)
                  .hasMatch())
      << status.out.toStdString();

  // Reads the libraries mapped into the running process. An idle Velto must not have libavcodec
  // mapped, which shows that FFmpeg is loaded only when a recording needs it.
  QFile maps(u"/proc/%1/maps"_s.arg(velto.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  EXPECT_FALSE(maps.readAll().contains("libavcodec")) << "FFmpeg loaded by an idle program";

  // With the same environment this start finds the running instance, so it leaves with 0 rather
  // than running a second time.
  const Outcome second = runVelto({}, environment);
  EXPECT_EQ(second.exitCode, 0) << "a second start shows the running one's panel and leaves";
  // Nothing to toggle while it can't link: it says so and fails, for scripts.
  const Outcome toggled = runVelto({u"--toggle"_s}, environment);
  // A script action that can't happen prints "nothing to do: " followed by the current status, and
  // exits 1.
  EXPECT_TRUE(toggled.out.startsWith(u"nothing to do: notConfigured: Can't reach 127.0.0.1:"_s)) << toggled.out.toStdString();
  EXPECT_EQ(toggled.exitCode, 1);
  const Outcome paused = runVelto({u"--pause"_s}, environment);
  EXPECT_TRUE(paused.out.startsWith(u"nothing to do: notConfigured: "_s)) << paused.out.toStdString();
  EXPECT_EQ(paused.exitCode, 1);

  ::kill(pid_t(velto.processId()), SIGTERM);
  ASSERT_TRUE(velto.waitForFinished(10000));
  // SIGTERM must end in a normal exit with code 0, not in death by the signal. The log must also
  // hold both the start and the terminating lines.
  EXPECT_EQ(velto.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(velto.exitCode(), 0);
  const QString err = QString::fromUtf8(velto.readAllStandardError());
  EXPECT_TRUE(err.contains(u" com.velto.meet.AppDelegate info: Velto started\n"_s)) << err.toStdString();
  EXPECT_TRUE(err.contains(u" com.velto.meet.AppDelegate info: Velto terminating\n"_s)) << err.toStdString();
}

// A start that fails says so on the command line, with the reason, and
// leaves nothing behind to offer as waiting.
TEST(Program, AFailedStartSaysWhyAndLeavesNothing) {
  QTemporaryDir configDir, data;
  QProcessEnvironment environment = unlinkedVelto(configDir);
  // PULSE_SERVER names a socket path inside the empty temporary folder, so audio can't open. The
  // configuration is a linked one, so status still reaches "ready".
  environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + data.filePath(u"no-audio-server"_s));
  environment.insert(u"XDG_DATA_HOME"_s, data.path());
  const QString recordings = data.filePath(u"recordings"_s);
  ASSERT_TRUE(writeLinkedConfig(configDir, environment, recordings));

  QProcess velto;
  velto.setProcessEnvironment(environment);
  velto.start(QStringLiteral(VELTO_BINARY), {});
  ASSERT_TRUE(velto.waitForStarted());
  ASSERT_TRUE(test::waitUntil([&] { return runVelto({u"--status"_s}, environment).out == u"ready\n"_s; }, 20s));

  // Pressing twice checks that the first failed start left nothing behind that would turn the
  // second press into a stop.
  for (int press = 0; press < 2; ++press) {
    const Outcome toggled = runVelto({u"--toggle"_s}, environment);
    EXPECT_TRUE(toggled.out.startsWith(u"could not start recording: "_s)) << toggled.out.toStdString();
    EXPECT_EQ(toggled.exitCode, 1);
  }
  const Outcome status = runVelto({u"--status"_s}, environment);
  // Status must be exactly "ready\n", with no line about waiting recordings, and the recordings
  // folder must hold no files.
  EXPECT_EQ(status.out, u"ready\n"_s) << "no waiting line: nothing was left";
  EXPECT_TRUE(QDir(recordings).entryList(QDir::Files).isEmpty()) << QDir(recordings).entryList(QDir::Files).join(u' ').toStdString();

  ::kill(pid_t(velto.processId()), SIGTERM);
  ASSERT_TRUE(velto.waitForFinished(10000));
}

// A program without its codecs module still runs; a start says why it
// cannot record, and leaves nothing behind.
TEST(Program, WithoutItsCodecsModuleAStartSaysWhy) {
  QTemporaryDir configDir, data, elsewhere;
  QProcessEnvironment environment = unlinkedVelto(configDir);
  environment.insert(u"XDG_DATA_HOME"_s, data.path());
  const QString recordings = data.filePath(u"recordings"_s);
  ASSERT_TRUE(writeLinkedConfig(configDir, environment, recordings));
  // This copy has no velto-ffmpeg.so beside it, so the codecs module can't load. The program must
  // still reach "ready".
  const QString program = elsewhere.filePath(u"velto"_s);  // no velto-ffmpeg.so beside it
  ASSERT_TRUE(QFile::copy(QStringLiteral(VELTO_BINARY), program));

  QProcess velto;
  velto.setProcessEnvironment(environment);
  velto.start(program, {});
  ASSERT_TRUE(velto.waitForStarted());
  ASSERT_TRUE(test::waitUntil([&] { return runVelto({u"--status"_s}, environment).out == u"ready\n"_s; }, 20s));
  const Outcome toggled = runVelto({u"--toggle"_s}, environment, program);
  EXPECT_EQ(toggled.out,
            u"could not start recording: the audio encoder could not be loaded: velto-ffmpeg.so is not installed beside the program\n"_s);
  EXPECT_EQ(toggled.exitCode, 1);
  EXPECT_EQ(runVelto({u"--status"_s}, environment).out, u"ready\n"_s);
  EXPECT_TRUE(QDir(recordings).entryList(QDir::Files).isEmpty()) << QDir(recordings).entryList(QDir::Files).join(u' ').toStdString();
  ::kill(pid_t(velto.processId()), SIGTERM);
  ASSERT_TRUE(velto.waitForFinished(10000));
}

// Ten launches at the same instant (a double-clicked launcher, an autostart
// and a click): one runs, the others leave.
TEST(Program, OfTenLaunchesAtTheSameInstantOneRuns) {
  QTemporaryDir configDir;
  const QProcessEnvironment environment = unlinkedVelto(configDir);
  std::vector<std::unique_ptr<QProcess>> launches;
  // All ten are started one after another without waiting in between, so they race for the single
  // instance.
  for (int i = 0; i < 10; ++i) {
    launches.push_back(std::make_unique<QProcess>());
    launches.back()->setProcessEnvironment(environment);
    launches.back()->start(QStringLiteral(VELTO_BINARY), {});
  }
  for (auto& launch : launches) ASSERT_TRUE(launch->waitForStarted());
  const auto running = [&] {
    return std::ranges::count_if(launches, [](const auto& launch) { return launch->state() != QProcess::NotRunning; });
  };
  // Waits up to 30 seconds until nine have exited. It then spins one more second so that a late
  // loser can't pass as the survivor.
  ASSERT_TRUE(test::waitUntil([&] { return running() == 1; }, 30s)) << running() << " still running";
  test::spinEventLoop(1s);
  EXPECT_EQ(running(), 1);
  for (auto& launch : launches) {
    // Each launch that left must have exited with 0. The one still running is ended with SIGTERM.
    if (launch->state() == QProcess::NotRunning) {
      EXPECT_EQ(launch->exitCode(), 0) << "another start is no error";
      continue;
    }
    ::kill(pid_t(launch->processId()), SIGTERM);
    EXPECT_TRUE(launch->waitForFinished(10000));
  }
}

#else
// Without a control bus nothing can reach a running Velto: scripts are told
// why and fail, whatever runs.
TEST(Program, ScriptsInABuildWithoutAControlBusAreToldWhyAndFail) {
  // Without VELTO_WITH_DBUS, each script option exits 1. Standard error names the option, and
  // nothing is printed on standard output.
  for (const QString& option : {u"--toggle"_s, u"--status"_s, u"--upload-waiting"_s}) {
    const Outcome run = runVelto({option});
    EXPECT_EQ(run.exitCode, 1) << option.toStdString();
    EXPECT_EQ(run.err, u"velto: this build has no control bus: "_s + option + u" cannot reach a running Velto\n"_s);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  }
}
#endif

}  // namespace
}  // namespace velto
