/*
 * Runs the Velto program. With no argument it starts the tray program. With one option it prints
 * help or the version, or forwards a command over the control bus to the instance already running
 * and prints its answer. The tray path claims the bus name before anything else so that only one
 * instance runs per session. It then routes SIGTERM and SIGINT into a normal event-loop quit
 * through a pipe and builds the AppServices. On the first turn of the loop it has the AppDelegate
 * create the tray controller, then publishes a ControlService around that controller.
 */
#include "app/Application.h"

#include "app/AppDelegate.h"
#include "app/ControlService.h"
#include "app/TrayController.h"
#include "config/ConfigLoader.h"
#include "platform/ColorScheme.h"
#include "platform/ControlBus.h"
#include "platform/Log.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace velto {

namespace {

constexpr const char* usage =
    "Usage: velto [OPTION]\n"
    "Records meetings from the system tray and uploads them to Velto.\n"
    "Settings live in config.toml (Settings… in the panel opens it).\n\n"
    "  --toggle          start or stop a recording in the running Velto (bind it to a shortcut);\n"
    "                    prints what it did, and exits 1 when there was nothing to do\n"
    "  --pause           pause the running Velto's recording, or resume it when paused;\n"
    "                    prints what it did, and exits 1 when there was nothing to do\n"
    "  --status          print the running Velto's state, and \"waiting: N\" when N recordings\n"
    "                    are not uploaded yet\n"
    "  --upload-waiting  upload every recording that is not uploaded yet\n"
    "  --help            show this help\n"
    "  --version         show the version\n";

// Quit while recording: stop and upload now, or keep the recording for later.
void askQuitWhileRecording(std::function<void(QuitChoice)> answer) {
  QMessageBox question;
  question.setIcon(QMessageBox::Question);
  question.setWindowTitle(QStringLiteral("Velto"));
  question.setText(QStringLiteral("Velto is recording a meeting."));
  question.setInformativeText(QStringLiteral("Upload it now, or keep it to upload the next time Velto starts?"));
  QPushButton* upload = question.addButton(QStringLiteral("Stop && Upload"), QMessageBox::AcceptRole);
  QPushButton* keep = question.addButton(QStringLiteral("Keep for later"), QMessageBox::DestructiveRole);
  question.addButton(QStringLiteral("Keep Recording"), QMessageBox::RejectRole);
  question.setDefaultButton(upload);
  // exec blocks in a local event loop until the dialog is answered or closed.
  question.exec();
  // Any answer other than the two named buttons, including Keep Recording, gives keepRecording.
  answer(question.clickedButton() == upload ? QuitChoice::stopAndUpload
         : question.clickedButton() == keep ? QuitChoice::keepForLater
                                            : QuitChoice::keepRecording);
}

// SIGTERM (logging out) and SIGINT end the event loop normally, so a recording
// in progress has its file completed on the way out. The handler only writes
// to a pipe; the event loop does the rest.
int terminationPipe[2] = {-1, -1};

void quitOnTerminationSignals(QCoreApplication& application) {
  // If the pipe cannot be created, both signals keep their default action.
  if (::pipe(terminationPipe) != 0) return;
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [] { QCoreApplication::quit(); });
  struct sigaction action {};
  // The handler only writes one byte, since write may be called from a signal handler. The
  // notifier on the read end then calls quit from the event loop.
  action.sa_handler = [](int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  // SA_RESTART restarts system calls that the signal interrupts, instead of letting them fail with
  // EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

// Calls the running instance: the answer's arguments, or why there are none.
std::expected<QVariantList, controlBus::CallFailure> callRunningInstance(const QString& method) {
  return controlBus::call(ControlService::serviceName, ControlService::objectPath, method);
}

int runCommand(int argc, char** argv, const char* option) {
  QCoreApplication application(argc, argv);
  const QString command = QString::fromLatin1(option);
  // The only other option that reaches here is --toggle, which maps to ToggleRecording.
  QString method = command == u"--status"         ? QStringLiteral("Status")
                   : command == u"--upload-waiting" ? QStringLiteral("UploadWaiting")
                   : command == u"--pause"          ? QStringLiteral("PauseRecording")
                                                    : QStringLiteral("ToggleRecording");
  // A paused recording resumes.
  if (command == u"--pause") {
    // If this Status call fails, the method stays PauseRecording and the call below reports the
    // failure.
    if (const auto status = callRunningInstance(QStringLiteral("Status"));
        status && status->value(0).toString() == ControlService::pausedStatus)
      method = QStringLiteral("ResumeRecording");
  }
  // What it was doing before: waiting recordings asked for during a recording go up after it.
  const auto before = command == u"--upload-waiting" ? callRunningInstance(QStringLiteral("Status"))
                                                     : std::expected<QVariantList, controlBus::CallFailure>{};
  // This call alone decides whether a running instance is reachable.
  const auto reply = callRunningInstance(method);
  if (!reply) {
    // noControlBus means this build has no bus support; any other failure is reported as Velto not
    // running.
    if (reply.error() == controlBus::CallFailure::noControlBus)
      std::fprintf(stderr, "velto: this build has no control bus: %s cannot reach a running Velto\n", option);
    else
      std::fputs("velto: Velto is not running\n", stderr);
    return 1;
  }
  if (command == u"--status") {
    std::printf("%s\n", qUtf8Printable(reply->value(0).toString()));
    if (const auto waiting = callRunningInstance(QStringLiteral("WaitingRecordings"))) {
      // A count of zero, or an answer that cannot be read as a number, prints no waiting line.
      if (const int count = waiting->value(0).toInt(); count > 0) std::printf("waiting: %d\n", count);
    }
    if (const auto calls = callRunningInstance(QStringLiteral("Calls")))
      for (const QString& call : calls->value(0).toStringList()) std::printf("call: %s\n", qUtf8Printable(call));
  } else if (command == u"--toggle" || command == u"--pause") {
    const QString did = reply->value(0).toString();
    std::printf("%s\n", qUtf8Printable(did));
    // The instance reports these outcomes as text with a known prefix, and the command then exits
    // with 1.
    if (did.startsWith(ControlService::nothingToDo) || did.startsWith(ControlService::couldNotStart) ||
        did == ControlService::busy)
      return 1;
  } else if (command == u"--upload-waiting") {
    const int started = reply->value(0).toInt();
    const QString was = before ? before->value(0).toString() : QString();
    // If the earlier Status call failed, was is empty and counts as not busy. For example, with
    // status "recording…" and 2 started, this prints "2 waiting recordings will be uploaded after
    // the current one".
    const bool busy = was.startsWith(QStringLiteral("recording")) || was.startsWith(QStringLiteral("uploading"));
    if (started == 0) std::printf("nothing to upload\n");
    else if (busy) std::printf("%d waiting recording%s will be uploaded after the %s one\n", started,
                               started == 1 ? "" : "s", was.startsWith(QStringLiteral("recording")) ? "current" : "uploading");
    else std::printf("uploading %d recording%s\n", started, started == 1 ? "" : "s");
  }
  return 0;
}

int runTrayProgram(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velto"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velto"));
  // The tray program keeps running when no window is open.
  QApplication::setQuitOnLastWindowClosed(false);

  // One Velto per session: starting it again shows the running one's panel.
  // The name is taken before anything else, so of two launches at the same
  // instant one runs; the other finds it taken and leaves.
  if (callRunningInstance(QStringLiteral("ShowPanel"))) return 0;
  // If another launch claimed the name first, ShowPanel is tried again, and the message is printed
  // only if that also fails. Both paths exit with 0.
  if (controlBus::claim(ControlService::serviceName) == controlBus::Claim::taken) {
    if (!callRunningInstance(QStringLiteral("ShowPanel"))) std::fputs("velto: Velto is already running\n", stderr);
    return 0;
  }
  // Installed only once this process owns the name, so a second launch that leaves keeps the
  // default signal handling.
  quitOnTerminationSignals(application);
  // A desktop switched to its dark style says so only through the portal.
  colorScheme::follow(&application, [](colorScheme::Preference preference) { ui::applyColorScheme(preference); });

  // The network manager lives on this frame, so it outlasts application.exec().
  QNetworkAccessManager network;
  AppServices services;
  services.network = &network;
  // One loader per process: it places the configuration directory and moves a
  // legacy one into place exactly once.
  services.configLoader = ConfigLoader();
  services.audioPlatform = makeAudioPlatform();
  // Replaces the default answer, keepForLater, with the dialog.
  services.askQuitWhileRecording = askQuitWhileRecording;

  AppDelegate delegate(services);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, [&delegate] { delegate.applicationWillTerminate(); });
  // A zero-delay single shot runs once exec has started the loop. The ControlService is created
  // afterwards because it needs the tray controller.
  QTimer::singleShot(0, &application, [&delegate] {
    delegate.applicationDidFinishLaunching();
    // Created without a parent, so it stays alive until the process ends.
    auto* control = new ControlService(*delegate.trayController());
    // A failure is only logged; the tray keeps running, but commands from the command line cannot
    // reach it.
    if (!control->publish()) qCCritical(lcAppDelegate, "Could not register %s on the session bus", "com.velto.Meet");
  });
  return application.exec();
}

}  // namespace

int runApplication(int argc, char** argv) {
  // Installed before any path below can log.
  log::installHandler();
  // At most one option is accepted.
  if (argc > 2) {
    std::fputs("velto: too many arguments\nTry 'velto --help'.\n", stderr);
    return 2;
  }
  if (argc == 2) {
    const char* option = argv[1];
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    if (std::strcmp(option, "--version") == 0) {
      std::printf("velto %s\n", VELTO_VERSION);
      return 0;
    }
    // These four commands run under a QCoreApplication with no GUI.
    if (std::strcmp(option, "--toggle") == 0 || std::strcmp(option, "--status") == 0 ||
        std::strcmp(option, "--upload-waiting") == 0 || std::strcmp(option, "--pause") == 0)
      return runCommand(argc, argv, option);
    std::fprintf(stderr, "velto: unknown option '%s'\nTry 'velto --help'.\n", option);
    return 2;
  }
  return runTrayProgram(argc, argv);
}

}  // namespace velto
