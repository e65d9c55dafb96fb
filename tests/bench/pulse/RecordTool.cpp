// velto-record SECONDS DIRECTORY [--no-echo-cancellation]
// Records SECONDS of microphone and system audio into DIRECTORY through the
// program's own recorder and PulseAudio back end (with the echo canceller,
// as the program records by default, unless told not to), then prints the
// file's path and size. Used to measure what a recording costs.
#include "audio/RecordingSession.h"
#include "audio/ffmpeg/FfmpegCodecs.h"
#include "audio/pulse/PulseAudioPlatform.h"
#include "config/Timing.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  velto::useAudioCodecs(velto::ffmpegAudioCodecs());
  const bool plain = argc == 4 && QString::fromLocal8Bit(argv[3]) == QLatin1String("--no-echo-cancellation");
  if (argc != 3 && !plain) {
    std::fprintf(stderr, "usage: velto-record SECONDS DIRECTORY [--no-echo-cancellation]\n");
    return 2;
  }
  const int seconds = QString::fromLocal8Bit(argv[1]).toInt();
  velto::AppConfig config;
  config.recordingsDir = QString::fromLocal8Bit(argv[2]);
  config.echoCancellation = !plain;
  auto platform = std::make_shared<velto::PulseAudioPlatform>();
  platform->setDeliveryInterval(velto::timing().closedPanelAudioWakeInterval);  // as the program with its panel closed
  velto::RecordingSession session(config, platform);
  session.onCaptureWarning = [](const QString& text) { std::fprintf(stderr, "warning: %s\n", qUtf8Printable(text)); };

  int exitCode = 0;
  session.start([&](std::expected<QString, velto::RecorderError> started) {
    if (!started) {
      std::fprintf(stderr, "cannot record: %s\n", qUtf8Printable(started.error().description()));
      exitCode = 1;
      QCoreApplication::quit();
      return;
    }
    QTimer::singleShot(seconds * 1000, [&, path = *started] {
      session.stop([&, path](qint64 size) {
        std::printf("%s %lld\n", qUtf8Printable(path), static_cast<long long>(size));
        QCoreApplication::quit();
      });
    });
  });
  application.exec();
  return exitCode;
}
