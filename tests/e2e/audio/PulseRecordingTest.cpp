// Recording through a real audio server, PulseAudio and PipeWire's pulse
// server alike: a tone played into the microphone feed and another into the
// speakers both sound through the whole file, the file is as long as the time
// recorded, and the recording survives the microphone going away, a switch of
// the speakers and the server dying.
#include "audio/MixPipeline.h"
#include "audio/RecordingSession.h"
#include "audio/pulse/PulseAudioPlatform.h"

#include "AudioTestSupport.h"
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

constexpr int micTone = 440;
constexpr int speakerTone = 1000;

class PulseRecording : public testing::TestWithParam<const char*> {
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

  // Starts recording and returns the file's path once the microphone's first
  // data has reached the recorder, which on a fresh null sink can take a
  // while. The file's length is measured from the start, as the panel's clock.
  QString startRecording() {
    sinceStart.start();
    const auto started =
        test::waitFor<std::expected<QString, RecorderError>>([&](auto done) { session.start(std::move(done)); });
    if (!started || !started->has_value()) {
      ADD_FAILURE() << "start failed: " << (started ? started->error().description().toStdString() : "no answer");
      return {};
    }
    const bool heard = test::waitUntil(
        [&] { return session.audioCapture()->microphoneLevel() > MixPipeline::initialLevel; }, std::chrono::seconds(20));
    EXPECT_TRUE(heard) << "no microphone data in 20 s";
    firstData = double(sinceStart.elapsed()) / 1000;
    return **started;
  }

  test::DecodedAudio stopAndDecode(const QString& path) {
    recordedSeconds = double(sinceStart.elapsed()) / 1000;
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

  // Whole seconds from `from` up to `until` (the end of the file when
  // negative) in which the tone is weaker than half its strength in the two
  // seconds before `until`: a stretch the user would miss. The servers return
  // the same tone at different levels, so the measure is relative.
  static std::vector<int> secondsMissing(const test::DecodedAudio& audio, int frequency, int from = 0, double until = -1) {
    const std::vector<double> bySecond = test::toneBySecond(audio, frequency);
    if (until < 0) until = audio.seconds();
    const double reference = magnitude(audio, until - 2, until, frequency);
    std::vector<int> missing;
    for (int second = from; second < std::min(int(bySecond.size()), int(until)); ++second)
      if (bySecond[std::size_t(second)] < reference / 2) missing.push_back(second);
    return missing;
  }

  test::PulseServer server{QString::fromLatin1(GetParam())};
  QTemporaryDir dir;
  AppConfig config;
  RecordingSession session{config, std::make_shared<PulseAudioPlatform>()};
  QMutex warningsMutex;
  QStringList warnings;
  QElapsedTimer sinceStart;
  double firstData = 0;  // seconds from the start to the microphone's first data
  double recordedSeconds = 0;
};

std::string printSeconds(const std::vector<int>& seconds) {
  std::string text;
  for (int second : seconds) text += std::to_string(second) + " ";
  return text;
}

// The tone's strength second by second, to show what went missing.
std::string strengthBySecond(const test::DecodedAudio& audio, int frequency) {
  std::string text;
  for (double value : test::toneBySecond(audio, frequency)) text += std::to_string(int(value * 1000)) + " ";
  return text;
}

TEST_P(PulseRecording, MixesMicrophoneAndSpeakersIntoOneMonoFileAsLongAsTheRecording) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  test::LogCapture log;
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  runFor(6000);
  const test::DecodedAudio audio = stopAndDecode(path);

  EXPECT_EQ(audio.codec, u"aac"_s);
  EXPECT_EQ(audio.sampleRate, 16000);
  EXPECT_EQ(audio.channels, 1);
  // Nothing lost, nothing made up (the encoder's priming adds 0.064 s).
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.3);
  const double end = audio.seconds();
  EXPECT_GT(magnitude(audio, end - 2, end, micTone), 0.02);
  EXPECT_GT(magnitude(audio, end - 2, end, speakerTone), 0.02);
  EXPECT_LT(magnitude(audio, end - 2, end, 2500), magnitude(audio, end - 2, end, speakerTone) / 10);
  // Each tone from the first whole second the server delivered it in (a
  // fresh null sink may take a second or two) to the end: nothing missing.
  const int firstWhole = int(std::ceil(firstData));
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone, firstWhole)), "") << strengthBySecond(audio, micTone);
  EXPECT_EQ(printSeconds(secondsMissing(audio, speakerTone, firstWhole + 2)), "") << strengthBySecond(audio, speakerTone);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
  const QStringList overflows = log.messages(u"com.velto.meet.AudioCapture"_s).filter(u"System buffer overflow"_s);
  EXPECT_TRUE(overflows.isEmpty()) << overflows.join(u"\n"_s).toStdString();
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.SystemAudio"_s, u"System audio capture started at 16000.000000Hz"_s))
      << log.dump().toStdString();
}

TEST_P(PulseRecording, LosingTheMicrophoneWarnsOnceAndTheRecordingGoesOn) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone}));
  QString modules;
  ASSERT_TRUE(server.pactl({u"list"_s, u"short"_s, u"modules"_s}, &modules));
  const auto found = QRegularExpression(u"^(\\d+)\\s+module-remap-source\\s"_s, QRegularExpression::MultilineOption).match(modules);
  ASSERT_TRUE(found.hasMatch()) << modules.toStdString();
  const double removedAt = double(sinceStart.elapsed()) / 1000;
  ASSERT_TRUE(server.pactl({u"unload-module"_s, found.captured(1)}));
  runFor(3000);
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  ASSERT_EQ(received.size(), 1) << received.join(u"; "_s).toStdString();
  EXPECT_TRUE(received[0] == u"Microphone changed — recording continues."_s ||
              received[0] == u"Microphone disconnected — audio capture may be interrupted."_s)
      << received[0].toStdString();
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.3);
  EXPECT_GT(magnitude(audio, firstData + 0.5, removedAt - 0.5, micTone), 0.02);
  // The other side of the call goes on being recorded without the microphone.
  EXPECT_GT(magnitude(audio, removedAt + 1, audio.seconds(), speakerTone), 0.02);
}

TEST_P(PulseRecording, FollowsTheSpeakersWhenTheDefaultSinkChanges) {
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
  EXPECT_GT(magnitude(audio, end - 1.5, end, speakerTone), 0.02);
  EXPECT_GT(magnitude(audio, end - 1.5, end, micTone), 0.02);
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone, int(std::ceil(firstData)))), "") << "the switch cost microphone audio";
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.3);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

TEST_P(PulseRecording, SurvivesTheServerDyingAndKeepsWhatWasRecorded) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  const double secondsBeforeTheCrash = double(sinceStart.elapsed()) / 1000;
  server.kill();
  runFor(1500);
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  EXPECT_TRUE(received.contains(u"System audio lost — recording microphone only."_s)) << received.join(u"; "_s).toStdString();
  EXPECT_TRUE(received.contains(u"Microphone disconnected — audio capture may be interrupted."_s))
      << received.join(u"; "_s).toStdString();
  // The file goes on to the stop, and holds everything up to the crash.
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.5);
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone, int(std::ceil(firstData)), secondsBeforeTheCrash - 0.5)), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseRecording, testing::Values("pulseaudio", "pipewire"),
                         [](const testing::TestParamInfo<const char*>& tried) { return std::string(tried.param); });

}  // namespace
}  // namespace velto
