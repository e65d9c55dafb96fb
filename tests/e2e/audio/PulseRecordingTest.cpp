// Recording through a real audio server, PulseAudio and PipeWire's pulse
// server alike: a tone played into the microphone feed and another into the
// speakers both sound through the whole file, the file is as long as the time
// recorded, and the recording survives the microphone going away, a switch of
// the speakers and the server dying or restarting. A click train played into
// both at once shows how far apart the two sides end up in the file.
#include "audio/MixPipeline.h"
#include "audio/RecordingSession.h"
#include "audio/pulse/PulseAudioPlatform.h"

#include "AudioTestSupport.h"
#include "ClickAlignment.h"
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
#include <iostream>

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
  // data has reached the recorder, which on a fresh null sink can take a while;
  // the file's length is measured from then.
  QString startRecording() {
    const auto started =
        test::waitFor<std::expected<QString, RecorderError>>([&](auto done) { session.start(std::move(done)); });
    if (!started || !started->has_value()) {
      ADD_FAILURE() << "start failed: " << (started ? started->error().description().toStdString() : "no answer");
      return {};
    }
    const bool heard = test::waitUntil(
        [&] { return session.audioCapture()->currentLevel() > MixPipeline::initialLevel; }, std::chrono::seconds(20));
    EXPECT_TRUE(heard) << "no microphone data in 20 s";
    sinceFirstData.start();
    return **started;
  }

  test::DecodedAudio stopAndDecode(const QString& path) {
    recordedSeconds = double(sinceFirstData.elapsed()) / 1000;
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

  // Whole seconds, from `from` on, in which the tone is weaker than half its
  // strength at the end of the file: a stretch the user would miss. The
  // servers return the same tone at different levels, so the measure is
  // relative.
  static std::vector<int> secondsMissing(const test::DecodedAudio& audio, int frequency, int from = 0) {
    const std::vector<double> bySecond = test::toneBySecond(audio, frequency);
    const double reference = magnitude(audio, audio.seconds() - 2, audio.seconds(), frequency);
    std::vector<int> missing;
    for (int second = from; second < int(bySecond.size()); ++second)
      if (bySecond[std::size_t(second)] < reference / 2) missing.push_back(second);
    return missing;
  }

  test::PulseServer server{QString::fromLatin1(GetParam())};
  QTemporaryDir dir;
  AppConfig config;
  RecordingSession session{config, std::make_shared<PulseAudioPlatform>()};
  QMutex warningsMutex;
  QStringList warnings;
  QElapsedTimer sinceFirstData;
  double recordedSeconds = 0;
};

std::string printSeconds(const std::vector<int>& seconds) {
  std::string text;
  for (int second : seconds) text += std::to_string(second) + " ";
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
  // The microphone drives the file, so its tone is there from the first second;
  // the speakers' monitor may start a little later.
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone)), "");
  EXPECT_EQ(printSeconds(secondsMissing(audio, speakerTone, 3)), "");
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
  ASSERT_TRUE(server.removeMicrophone());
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
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone)), "") << "the switch cost microphone audio";
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.3);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

TEST_P(PulseRecording, SurvivesTheServerDyingAndKeepsWhatWasRecorded) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  const double secondsBeforeTheCrash = double(sinceFirstData.elapsed()) / 1000;
  server.kill();
  runFor(1500);
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  EXPECT_TRUE(received.contains(u"System audio lost — recording microphone only."_s)) << received.join(u"; "_s).toStdString();
  EXPECT_TRUE(received.contains(u"Microphone disconnected — audio capture may be interrupted."_s))
      << received.join(u"; "_s).toStdString();
  // Everything up to the crash, less what was still in flight.
  EXPECT_GT(audio.seconds(), secondsBeforeTheCrash - 0.5);
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone)), "");
}

// The server crashes and comes back three seconds later, as a desktop's does.
// What the recorder makes of a server that returns is still open; for now the
// recording must end cleanly with what came before the crash, and the server
// must be back as it was.
TEST_P(PulseRecording, ARecordingOutlivesTheServerCrashingAndComingBack) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  const double secondsBeforeTheCrash = double(sinceFirstData.elapsed()) / 1000;
  const QByteArray pulseServer = qgetenv("PULSE_SERVER");
  QString before;
  ASSERT_TRUE(server.pactl({u"info"_s}, &before));
  server.kill();
  runFor(3000);
  ASSERT_TRUE(server.start());
  server.stopPlaying();  // the players died with the server
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  runFor(3000);

  QString after;
  ASSERT_TRUE(server.pactl({u"info"_s}, &after)) << "the restarted server does not answer";
  EXPECT_EQ(qgetenv("PULSE_SERVER"), pulseServer);
  const auto line = [](const QString& info, const QString& field) {
    return QRegularExpression(u"^"_s + field + u": (.*)$"_s, QRegularExpression::MultilineOption).match(info).captured(1);
  };
  EXPECT_EQ(line(after, u"Server Name"_s), line(before, u"Server Name"_s));
  EXPECT_EQ(line(after, u"Default Sink"_s), u"velto_speakers"_s);
  EXPECT_EQ(line(after, u"Default Source"_s), u"velto_mic"_s);
  const test::DecodedAudio audio = stopAndDecode(path);
  EXPECT_GT(audio.seconds(), secondsBeforeTheCrash - 0.5);
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone)), "") << "up to the crash";
  std::cout << GetParam() << ": " << audio.seconds() << " s in the file, " << secondsBeforeTheCrash
            << " s recorded before the crash; warnings: " << receivedWarnings().join(u"; "_s).toStdString() << "\n";
}

std::string printOffsets(std::span<const test::ClickOffset> clicks) {
  QString text;
  for (const test::ClickOffset& click : clicks) text += QString::asprintf("%.1fs:%+.1f ", click.seconds, click.milliseconds);
  return text.toStdString();
}

// Every click played into the microphone and the speakers at once is in the
// file from both sides; how far apart the two copies are (speakers minus
// microphone, in ms) is printed at the start and the end of the recording.
TEST_P(PulseRecording, EveryClickPlayedIntoBothSidesReachesTheFileFromBoth) {
  const test::ClickTrain train;
  ASSERT_TRUE(server.playClicks(train));
  const QString path = startRecording();
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const auto sofar = test::decodeAudioFile(path);
        return sofar && !test::alignClicks(*sofar, train.microphoneFrequency, train.speakersFrequency).clicks.empty();
      },
      std::chrono::seconds(20)))
      << "no click reached the file from both sides";
  runFor(20000);
  const test::DecodedAudio audio = stopAndDecode(path);
  const test::ClickAlignment alignment = test::alignClicks(audio, train.microphoneFrequency, train.speakersFrequency);

  ASSERT_FALSE(alignment.clicks.empty());
  const std::span<const test::ClickOffset> clicks(alignment.clicks);
  std::cout << GetParam() << ": " << clicks.size() << " clicks in " << audio.seconds() << " s; offsets at the start "
            << printOffsets(clicks.first(std::min<std::size_t>(5, clicks.size()))) << "; at the end "
            << printOffsets(clicks.last(std::min<std::size_t>(5, clicks.size()))) << "\n";
  RecordProperty("click_offsets", printOffsets(clicks));

  // The speakers' monitor may start a little later than the microphone; from
  // then on a click that went missing, from one side or both, is a stretch of
  // the call the user would not hear.
  constexpr double from = 3;
  const double interval = double(train.interval.count()) / 1000;
  EXPECT_LT(clicks.front().seconds, from + interval) << printOffsets(clicks);
  for (std::size_t i = 1; i < clicks.size(); ++i)
    EXPECT_NEAR(clicks[i].seconds - clicks[i - 1].seconds, interval, interval / 2)
        << "clicks missing between " << clicks[i - 1].seconds << " s and " << clicks[i].seconds << " s";
  EXPECT_GT(clicks.back().seconds, audio.seconds() - 2 * interval) << "the last clicks are missing";
  // A copy cut off by the end of the file has no partner yet.
  const auto inChecked = [&](double at) { return at >= from && at < audio.seconds() - 0.5; };
  EXPECT_EQ(std::ranges::count_if(alignment.microphoneOnly, inChecked), 0) << "clicks without their speakers' copy";
  EXPECT_EQ(std::ranges::count_if(alignment.speakersOnly, inChecked), 0) << "clicks without their microphone's copy";
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseRecording, testing::Values("pulseaudio", "pipewire"),
                         [](const testing::TestParamInfo<const char*>& tried) { return std::string(tried.param); });

}  // namespace
}  // namespace velto
