// A recorder process for the crash and disk-full tests: records a 48 kHz
// stereo 440 Hz microphone and 1000 Hz system audio from fake sources, on a
// clock that runs twice as fast as real time, into the given directory.
//
//   velto_record_fixture DIR [--seconds N] [--fsize-limit BYTES]
//
// Prints "started PATH", then "fed SECONDS" after every microphone buffer.
// With --seconds it stops after that much audio and prints "stopped BYTES";
// without it, it records until it is killed.

#include "audio/AudioCapture.h"
#include "audio/ffmpeg/FfmpegCodecs.h"

#include "FakeAudioPlatform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace velto;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  useAudioCodecs(ffmpegAudioCodecs());
  const QStringList args = app.arguments();
  if (args.size() < 2) return 2;
  double seconds = -1;
  if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at > 0) seconds = args.value(at + 1).toDouble();
  if (const qsizetype at = args.indexOf(QStringLiteral("--fsize-limit")); at > 0) {
    // A full disk: writes beyond the limit fail with EFBIG instead of killing us.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = args.value(at + 1).toULongLong();
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0) return 3;
  }

  auto platform = std::make_shared<test::FakeAudioPlatform>();
  platform->setTime(0);
  AudioCapture recorder(platform, args.at(1));
  std::size_t frame = 0;
  QTimer feeder;
  feeder.setInterval(42);  // a 4095-frame buffer is 85 ms of audio
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    const auto end = platform->at(double(frame + 4095) / 48000);
    platform->system->deliver(test::sineFrames(1000, 16000, 1, 1365, frame / 3, 0.3f), end);
    const std::vector<float> mic = test::sineFrames(440, 48000, 2, 4095, frame, 0.5f);
    platform->microphone->deliver({mic.data(), 4095, end});
    frame += 4095;
    platform->setTime(double(frame) / 48000);
    std::printf("fed %.3f\n", double(frame) / 48000);
    std::fflush(stdout);
    if (seconds >= 0 && double(frame) / 48000 >= seconds) {
      feeder.stop();
      recorder.stop([&](std::expected<void, RecorderError> stopped) {
        const QFileInfo file(*recorder.outputURL());
        std::printf("stopped %lld\n", stopped ? file.size() : -1LL);
        std::fflush(stdout);
        app.quit();
      });
    }
  });
  recorder.start([&](std::expected<QString, RecorderError> started) {
    if (!started) {
      std::printf("failed %s\n", qUtf8Printable(started.error().description()));
      std::fflush(stdout);
      app.exit(1);
      return;
    }
    std::printf("started %s\n", qUtf8Printable(*started));
    std::fflush(stdout);
    feeder.start();
  });
  return app.exec();
}
