// Recording through a real PulseAudio server: a tone played into the
// microphone feed and another into the speakers both end up in the file, and
// the recording survives the microphone going away, a switch of the speakers
// and the server dying.
#include "audio/RecordingSession.h"
#include "audio/pulse/PulseAudioPlatform.h"

#include "AudioTestSupport.h"
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

constexpr int micTone = 440;
constexpr int speakerTone = 1000;

class PulseRecording : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(dir.isValid());
    config.licenseKey = u"k"_s;
    config.email = u"e"_s;
    config.recordingsDir = dir.path();
    session.onCaptureWarning = [this](const QString& text) {
      QMutexLocker lock(&warningsMutex);
      warnings << text;
    };
  }

  static void runFor(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }

  QString startRecording() {
    const auto started =
        test::waitFor<std::expected<QString, RecorderError>>([&](auto done) { session.start(std::move(done)); });
    if (!started || !started->has_value()) {
      ADD_FAILURE() << "start failed: " << (started ? started->error().description().toStdString() : "no answer");
      return {};
    }
    return **started;
  }

  test::DecodedAudio stopAndDecode(const QString& path) {
    test::waitFor<qint64>([&](auto done) { session.stop(std::move(done)); });
    server.stopPlaying();
    auto decoded = test::decodeAudioFile(path);
    if (!decoded) ADD_FAILURE() << decoded.error().toStdString();
    return decoded ? *decoded : test::DecodedAudio{};
  }

  QStringList receivedWarnings() {
    QMutexLocker lock(&warningsMutex);
    return warnings;
  }

  // The tones' strength over a stretch of the recording, in seconds.
  static double magnitude(const test::DecodedAudio& audio, double from, double to, int frequency) {
    const auto begin = std::min(audio.samples.size(), std::size_t(from * audio.sampleRate));
    const auto end = std::min(audio.samples.size(), std::size_t(to * audio.sampleRate));
    return test::toneMagnitude(std::span(audio.samples).subspan(begin, end - begin), audio.sampleRate, frequency);
  }

  test::PulseServer server;
  QTemporaryDir dir;
  AppConfig config;
  RecordingSession session{config, std::make_shared<PulseAudioPlatform>()};
  QMutex warningsMutex;
  QStringList warnings;
};

TEST_F(PulseRecording, MixesMicrophoneAndSpeakersIntoOneMonoFile) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  test::LogCapture log;
  QElapsedTimer recording;
  recording.start();
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  runFor(2500);
  const double wallSeconds = double(recording.elapsed()) / 1000;
  const test::DecodedAudio audio = stopAndDecode(path);

  EXPECT_EQ(audio.codec, u"aac"_s);
  EXPECT_EQ(audio.sampleRate, 16000);
  EXPECT_EQ(audio.channels, 1);
  // Real time from the microphone's first data on, which comes late.
  EXPECT_GT(audio.seconds(), 3.0);
  EXPECT_LT(audio.seconds(), wallSeconds + 0.1);
  const double end = audio.seconds();
  EXPECT_GT(magnitude(audio, end - 2, end, micTone), 0.05);
  EXPECT_GT(magnitude(audio, end - 2, end, speakerTone), 0.05);
  EXPECT_LT(magnitude(audio, end - 2, end, 2500), 0.01);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.SystemAudio"_s, u"System audio capture started at 16000.000000Hz"_s))
      << log.dump().toStdString();
}

TEST_F(PulseRecording, LosingTheMicrophoneWarnsOnceAndTheRecordingGoesOn) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone}));
  QString modules;
  ASSERT_TRUE(server.pactl({u"list"_s, u"short"_s, u"modules"_s}, &modules));
  const auto found = QRegularExpression(u"^(\\d+)\\s+module-remap-source\\s"_s, QRegularExpression::MultilineOption).match(modules);
  ASSERT_TRUE(found.hasMatch()) << modules.toStdString();
  ASSERT_TRUE(server.pactl({u"unload-module"_s, found.captured(1)}));
  runFor(2500);
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  ASSERT_EQ(received.size(), 1) << received.join(u"; "_s).toStdString();
  EXPECT_TRUE(received[0] == u"Microphone changed — recording continues."_s ||
              received[0] == u"Microphone disconnected — audio capture may be interrupted."_s)
      << received[0].toStdString();
  EXPECT_GT(audio.seconds(), 1.0);
  EXPECT_GT(magnitude(audio, 0, audio.seconds(), micTone), 0.02);
}

TEST_F(PulseRecording, FollowsTheSpeakersWhenTheDefaultSinkChanges) {
  ASSERT_TRUE(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=velto_headset"_s}));
  server.play(u"velto_mic_feed"_s, micTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone}));
  ASSERT_TRUE(server.pactl({u"set-default-sink"_s, u"velto_headset"_s}));
  server.play(u"velto_headset"_s, speakerTone);  // only the new sink carries the other side
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {speakerTone}))
      << "the headset's tone never reached the file: the system stream did not follow the default sink";
  runFor(2000);
  const test::DecodedAudio audio = stopAndDecode(path);

  const double end = audio.seconds();
  EXPECT_GT(magnitude(audio, end - 1.5, end, speakerTone), 0.05);
  EXPECT_GT(magnitude(audio, end - 1.5, end, micTone), 0.05);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

TEST_F(PulseRecording, SurvivesTheServerDyingAndKeepsWhatWasRecorded) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  server.kill();
  runFor(1500);
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  EXPECT_TRUE(received.contains(u"System audio lost — recording microphone only."_s)) << received.join(u"; "_s).toStdString();
  EXPECT_TRUE(received.contains(u"Microphone disconnected — audio capture may be interrupted."_s))
      << received.join(u"; "_s).toStdString();
  EXPECT_GT(audio.seconds(), 1.0);
  EXPECT_GT(magnitude(audio, 0, audio.seconds(), micTone), 0.02);
}

}  // namespace
}  // namespace velto
