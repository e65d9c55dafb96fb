#include "audio/ffmpeg/FfmpegCodecs.h"
#include "support/PrivateBus.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <memory>

namespace {

// Tests that own names on the session bus (a fake notification service, the
// program's own name) get a bus of their own, so tests running side by side
// never answer each other's calls. Asked for with VELTO_TEST_PRIVATE_BUS=1.
std::unique_ptr<QProcess> startPrivateSessionBus() {
  auto daemon = std::make_unique<QProcess>();
  daemon->start(QStringLiteral("dbus-daemon"), velto::test::privateBusArguments());
  if (!daemon->waitForStarted(10000) || !daemon->waitForReadyRead(10000)) return nullptr;
  qputenv("DBUS_SESSION_BUS_ADDRESS", daemon->readLine().trimmed());
  return daemon;
}

}  // namespace

// Every test binary owns one QApplication on the offscreen platform, so widget,
// timer and network code runs as it does in the program, without a display.
int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleMock(&argc, argv);
  QApplication application(argc, argv);
  velto::useAudioCodecs(velto::ffmpegAudioCodecs());  // linked in: no module to find beside a test
  // The user's data folder (the default recordings folder, the list of
  // folders recorded into) is never shared between tests running side by side.
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
  // GSettings (GNOME's keyboard shortcuts) keeps to memory unless a test
  // picks its keyfile back end: dconf's would write to the user's settings,
  // and would end the process when the bus below stops before it does.
  if (!qEnvironmentVariableIsSet("GSETTINGS_BACKEND")) qputenv("GSETTINGS_BACKEND", "memory");
  std::unique_ptr<QProcess> bus;
  if (qEnvironmentVariable("VELTO_TEST_PRIVATE_BUS") == QLatin1String("1")) bus = startPrivateSessionBus();
  const int result = RUN_ALL_TESTS();
  if (bus) {
    bus->kill();
    bus->waitForFinished(5000);
  }
  return result;
}
