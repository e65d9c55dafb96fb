// Recording through a real audio server, PulseAudio and PipeWire's pulse
// server alike: a tone played into the microphone feed and another into the
// speakers both sound through the whole file, the file is as long as the time
// recorded, and the recording survives the microphone going away, a switch of
// the speakers and the server dying or restarting. A click train played into
// both at once shows how far apart the two sides end up in the file.
#include "audio/MixPipeline.h"
#include "audio/RecordingSession.h"
#include "audio/pulse/PulseAudioPlatform.h"
#include "config/Timing.h"

#include "AudioTestSupport.h"
#include "ClickAlignment.h"
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

constexpr int micTone = 440;
constexpr int speakerTone = 1000;

class RecordingFixture : public testing::Test {
 public:
  explicit RecordingFixture(const char* kind) : server(QString::fromLatin1(kind)) {}

 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(dir.isValid());
    config.licenseKey = u"k"_s;
    config.email = u"e"_s;
    config.recordingsDir = dir.path();
    makeSession();
  }
  // The session records with `config` as it is now.
  void makeSession() {
    session = std::make_unique<RecordingSession>(config, std::make_shared<PulseAudioPlatform>());
    session->onCaptureWarning = [this](const QString& text) {
      QMutexLocker lock(&warningsMutex);
      warnings << text;
    };
    session->onWriteFailed = [this](const QString& reason) { endings << reason; };
  }
  void TearDown() override { timing() = Timing{}; }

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
        test::waitFor<std::expected<QString, RecorderError>>([&](auto done) { session->start(std::move(done)); });
    if (!started || !started->has_value()) {
      ADD_FAILURE() << "start failed: " << (started ? started->error().description().toStdString() : "no answer");
      return {};
    }
    const bool heard = test::waitUntil(
        [&] { return session->audioCapture()->microphoneLevel() > MixPipeline::initialLevel; }, std::chrono::seconds(20));
    EXPECT_TRUE(heard) << "no microphone data in 20 s";
    firstData = double(sinceStart.elapsed()) / 1000;
    return **started;
  }

  // Plays the click train into both sides and starts recording; the file's
  // path once clicks reach it from both, empty when they do not. The
  // microphone is made from the speakers' own render, which an echo canceller
  // rightly takes for an echo of the call audio: off, for clicks.
  QString startRecordingClicks(const test::ClickTrain& train) {
    config.echoCancellation = false;
    makeSession();
    if (!server.playClicks(train)) {
      ADD_FAILURE() << "the clicks' microphone could not be set up";
      return {};
    }
    const QString path = startRecording();
    const bool both = test::waitUntil(
        [&] {
          const auto sofar = test::decodeAudioFile(path);
          return sofar && !test::alignClicks(*sofar, train.microphoneFrequency, train.speakersFrequency).clicks.empty();
        },
        std::chrono::seconds(20));
    if (!both) ADD_FAILURE() << "no click reached the file from both sides";
    return both ? path : QString();
  }

  test::DecodedAudio stopAndDecode(const QString& path) {
    recordedSeconds = double(sinceStart.elapsed()) / 1000;
    test::waitFor<qint64>([&](auto done) { session->stop(std::move(done)); });
    server.stopPlaying();
    auto decoded = test::decodeAudioFile(path);
    if (!decoded) ADD_FAILURE() << decoded.error().toStdString();
    return decoded ? *decoded : test::DecodedAudio{};
  }

  // Laptop speakers: what `speakers` play reaches the microphone 40 ms later
  // at -6 dB (a loopback from their monitor into the microphone's feed).
  // Returns the loopback's module, to unload.
  QString loadEchoPath(const QString& speakers = u"velto_speakers"_s) {
    QString module;
    EXPECT_TRUE(server.pactl({u"load-module"_s, u"module-loopback"_s, u"source="_s + speakers + u".monitor"_s,
                              u"sink=velto_mic_feed"_s, u"latency_msec=40"_s, u"source_dont_move=true"_s,
                              u"sink_dont_move=true"_s},
                             &module));
    module = module.trimmed();
    QString inputs;
    server.pactl({u"list"_s, u"sink-inputs"_s}, &inputs);
    for (const QString& input : inputs.split(u"Sink Input #"_s))
      if (input.contains(u"Owner Module: "_s + module + u"\n"_s))
        server.pactl({u"set-sink-input-volume"_s, input.section(u'\n', 0, 0).trimmed(), u"-6dB"_s});
    return module;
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

  test::PulseServer server;
  QTemporaryDir dir;
  AppConfig config;
  std::unique_ptr<RecordingSession> session;
  QMutex warningsMutex;
  QStringList warnings;
  QStringList endings;  // why the recording ended by itself (the main thread's)
  QElapsedTimer sinceStart;
  double firstData = 0;  // seconds from the start to the microphone's first data
  double recordedSeconds = 0;
};

class PulseRecording : public RecordingFixture, public testing::WithParamInterface<const char*> {
 public:
  PulseRecording() : RecordingFixture(GetParam()) {}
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

// How much of a tone that sounded to the end is missing from the end of the
// recording, in ms: the stretch before its end (as the container states it,
// before the encoder's padding) in which it is weaker than half its strength
// in the second before (20 ms windows, 5 ms apart).
double toneMissingAtEnd(const test::DecodedAudio& audio, int frequency) {
  constexpr double window = 0.02;
  constexpr double step = 0.005;
  const auto strength = [&](double from, double to) {
    const auto begin = std::size_t(std::max(0.0, from) * audio.sampleRate);
    const auto end = std::min(audio.samples.size(), std::size_t(to * audio.sampleRate));
    return test::toneMagnitude(std::span(audio.samples).subspan(begin, end - begin), audio.sampleRate, frequency);
  };
  const double end = audio.statedEnd > 0 ? std::min(audio.statedEnd, audio.seconds()) : audio.seconds();
  const double reference = strength(end - 1.5, end - 0.5);
  double heardUntil = end;
  while (heardUntil > end - 1 && strength(heardUntil - window, heardUntil) < reference / 2) heardUntil -= step;
  return (end - heardUntil) * 1000;
}

// What was said up to the press of Stop is in the file: the audio server
// delivers the last few hundred milliseconds after it, and the recorder
// waits for them. Both tones sound to the very end.
TEST_P(PulseRecording, TheLastWordsBeforeStopAreKept) {
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  runFor(2000);
  const test::DecodedAudio audio = stopAndDecode(path);
  const double micMissing = toneMissingAtEnd(audio, micTone);
  const double speakersMissing = toneMissingAtEnd(audio, speakerTone);
  std::cout << GetParam() << ": missing at the end: microphone " << micMissing << " ms, speakers " << speakersMissing
            << " ms; file " << audio.statedEnd << " s for " << recordedSeconds << " s recorded\n";
  EXPECT_LE(micMissing, 20);
  EXPECT_LE(speakersMissing, 20);
}

// Bursts of a tone at irregular moments (400-700 ms apart, as speech is
// never periodic: an echo canceller could take a periodic echo for one a
// whole period late), as a 16-bit WAV file at 48 kHz.
bool writeIrregularBursts(const QString& path, int frequency, double seconds) {
  constexpr int rate = 48000;
  std::vector<std::int16_t> samples(std::size_t(seconds * rate), 0);
  std::mt19937 random(11);
  std::uniform_int_distribution<int> gap(400, 700);
  const auto burst = std::size_t(0.02 * rate), ramp = std::size_t(0.003 * rate);
  for (std::size_t at = rate / 2; at + burst < samples.size(); at += std::size_t(gap(random)) * rate / 1000) {
    for (std::size_t i = 0; i < burst; ++i) {
      const double edge = std::min({1.0, double(i) / double(ramp), double(burst - i) / double(ramp)});
      samples[at + i] = std::int16_t(0.25 * edge * 32767 * std::sin(2 * M_PI * frequency * double(i) / rate));
    }
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto bytes = std::uint32_t(samples.size() * 2);
  const auto le32 = [](std::uint32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
  const auto le16 = [](std::uint16_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
  file.write("RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2) +
             le16(16) + "data" + le32(bytes));
  file.write(reinterpret_cast<const char*>(samples.data()), qint64(bytes));
  return file.error() == QFileDevice::NoError;
}

// The other side's echo in the file: for each burst played to the speakers,
// when it began (s) and how loud the loudest 20 ms in the 25-300 ms after it
// is against the burst itself (dB). The bursts are at least 400 ms apart.
std::vector<std::pair<double, double>> echoesAgainstDirect(const test::DecodedAudio& audio, int frequency) {
  const auto strength = [&](double at) {
    const auto begin = std::size_t(std::max(0.0, at) * audio.sampleRate);
    const auto end = std::min(audio.samples.size(), begin + std::size_t(0.02 * audio.sampleRate));
    return begin < end ? test::toneMagnitude(std::span(audio.samples).subspan(begin, end - begin), audio.sampleRate, frequency)
                       : 0.0;
  };
  std::vector<std::pair<double, double>> echoes;
  double lastOnset = -1;
  for (const double onset : test::burstOnsets(audio, frequency)) {
    if (onset - lastOnset < 0.3) continue;  // an echo the onsets took for a burst of its own
    lastOnset = onset;
    if (onset + 0.3 > audio.seconds()) continue;
    double direct = 0, echo = 0;
    for (double at = onset - 0.005; at <= onset + 0.005; at += 0.001) direct = std::max(direct, strength(at));
    for (double at = onset + 0.025; at <= onset + 0.3; at += 0.005) echo = std::max(echo, strength(at));
    echoes.emplace_back(onset, 20 * std::log10(std::max(echo, 1e-6) / std::max(direct, 1e-6)));
  }
  return echoes;
}

// The median of the echoes after `from` seconds, in dB.
double medianEcho(const std::vector<std::pair<double, double>>& echoes, double from) {
  std::vector<double> later;
  for (const auto& [onset, echo] : echoes)
    if (onset >= from) later.push_back(echo);
  if (later.empty()) return 0;
  std::ranges::nth_element(later, later.begin() + std::ptrdiff_t(later.size() / 2));
  return later[later.size() / 2];
}

// From when on every echo stays at or below `limit` dB (s into the file).
double convergedAfter(const std::vector<std::pair<double, double>>& echoes, double limit) {
  double after = 0;
  for (const auto& [onset, echo] : echoes)
    if (echo > limit) after = onset;
  return after;
}

// Laptop speakers: what the speakers play reaches the microphone 40 ms later
// at -6 dB (a loopback from their monitor into the microphone's feed). The
// canceller takes that echo out of the file, while the user's own voice (a
// steady tone on the microphone) keeps its level; on headphones (no
// loopback) nothing changes.
TEST_P(PulseRecording, TheSpeakersEchoIsRemovedAndTheVoiceKept) {
  constexpr int beep = 2000;
  const QString bursts = dir.filePath(u"bursts.wav"_s);
  ASSERT_TRUE(writeIrregularBursts(bursts, beep, 60));
  struct Result {
    double echo = 0;   // dB against the burst, from 4 s on
    double converged = 0;  // s into the file from which every echo is 20 dB down
    double voice = 0;  // the microphone tone's strength over the last seconds
  };
  const auto record = [&](bool echoPath, bool cancel) -> Result {
    const QString module = echoPath ? loadEchoPath() : QString();
    AppConfig settings = config;
    settings.echoCancellation = cancel;
    RecordingSession recording{settings, std::make_shared<PulseAudioPlatform>()};
    server.play(u"velto_mic_feed"_s, micTone);
    server.playFile(u"velto_speakers"_s, bursts);
    const auto started =
        test::waitFor<std::expected<QString, RecorderError>>([&](auto done) { recording.start(std::move(done)); });
    EXPECT_TRUE(started && started->has_value());
    if (!started || !started->has_value()) return {};
    runFor(8000);
    test::waitFor<qint64>([&](auto done) { recording.stop(std::move(done)); });
    server.stopPlaying();
    if (echoPath) server.pactl({u"unload-module"_s, module});
    const auto audio = test::decodeAudioFile(**started);
    EXPECT_TRUE(audio.has_value());
    if (!audio) return {};
    const auto echoes = echoesAgainstDirect(*audio, beep);
    return {medianEcho(echoes, 4), convergedAfter(echoes, -20), magnitude(*audio, audio->seconds() - 3, audio->seconds(), micTone)};
  };
  const Result echoed = record(true, false), cancelled = record(true, true);
  const Result headphones = record(false, false), headphonesCancelled = record(false, true);
  const auto db = [](double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); };
  std::cout << GetParam() << ": echo against the burst " << echoed.echo << " dB as recorded, " << cancelled.echo
            << " dB cancelled (every echo 20 dB down from " << cancelled.converged << " s on); the voice " << db(cancelled.voice / echoed.voice) << " dB during the echo, "
            << db(headphonesCancelled.voice / headphones.voice) << " dB on headphones\n";
  EXPECT_GT(echoed.echo, -12.0) << "the echo path is there";
  EXPECT_LE(cancelled.echo, -20.0);
  EXPECT_NEAR(db(cancelled.voice / echoed.voice), 0.0, 3.0) << "double talk";
  EXPECT_NEAR(db(headphonesCancelled.voice / headphones.voice), 0.0, 1.0) << "nothing changes on headphones";
}

// Headphones give way to the laptop's speakers mid-call (the default output
// changes): the canceller, which had found no echo and rested, takes the new
// echo out within two seconds.
TEST_P(PulseRecording, TheEchoIsRemovedSoonAfterHeadphonesGiveWayToSpeakers) {
  constexpr int beep = 2000;
  const QString bursts = dir.filePath(u"bursts.wav"_s);
  ASSERT_TRUE(writeIrregularBursts(bursts, beep, 60));
  ASSERT_TRUE(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=velto_headset"_s}));
  ASSERT_TRUE(test::waitUntil([&] {
    QString source;
    return server.pactl({u"get-default-source"_s}, &source) && source.trimmed() == u"velto_mic"_s;
  })) << "the microphone did not stay the default source";
  ASSERT_TRUE(server.pactl({u"set-default-sink"_s, u"velto_headset"_s}));
  config.echoCancellation = true;
  makeSession();
  server.play(u"velto_mic_feed"_s, micTone);
  server.playFile(u"velto_headset"_s, bursts);
  const QString path = startRecording();
  runFor(14000);  // long enough for the canceller to find there is no echo
  // The headphones are unplugged: the call moves to the speakers, which
  // already play when the default output follows (as a call application's
  // stream moves with it), and the echo path appears. (Loaded long before
  // its monitor plays, PulseAudio's loopback can land its audio tens of
  // milliseconds early.)
  server.stopPlaying();
  server.play(u"velto_mic_feed"_s, micTone);
  server.playFile(u"velto_speakers"_s, bursts);
  const QString echoPath = loadEchoPath();
  runFor(500);
  ASSERT_TRUE(server.pactl({u"set-default-sink"_s, u"velto_speakers"_s}));
  const double switchedAt = double(sinceStart.elapsed()) / 1000;
  runFor(8000);
  const test::DecodedAudio audio = stopAndDecode(path);
  server.pactl({u"unload-module"_s, echoPath});

  const auto echoes = echoesAgainstDirect(audio, beep);
  double worst = -100;
  for (const auto& [onset, echo] : echoes)
    if (onset >= switchedAt + 2) worst = std::max(worst, echo);
  std::cout << GetParam() << ": echo against the burst from 2 s after the switch: median " << medianEcho(echoes, switchedAt + 2)
            << " dB, worst " << worst << " dB; every echo 20 dB down from " << convergedAfter(echoes, -20) - switchedAt
            << " s after it\n";
  EXPECT_LE(medianEcho(echoes, switchedAt + 2), -20.0);
  EXPECT_GT(magnitude(audio, audio.seconds() - 3, audio.seconds(), micTone), 0.02) << "the voice is still there";
}

TEST_P(PulseRecording, FollowsTheSpeakersWhenTheDefaultSinkChanges) {
  ASSERT_TRUE(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=velto_headset"_s}));
  // WirePlumber looks at the defaults again when a sink comes; on a busy
  // machine that takes a moment, in which the microphone is not the default.
  ASSERT_TRUE(test::waitUntil([&] {
    QString source;
    return server.pactl({u"get-default-source"_s}, &source) && source.trimmed() == u"velto_mic"_s;
  })) << "the microphone did not stay the default source";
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

// A second input, "Headset", chosen in the menu: it is what the file holds
// (not the default microphone) until it is unplugged; then the default takes
// over with one warning and the recording goes on.
TEST_P(PulseRecording, RecordsTheChosenMicrophoneAndTheDefaultOnceItIsUnplugged) {
  constexpr int defaultTone = 1500;
  QString headsetModule;
  ASSERT_TRUE(server.pactl({u"load-module"_s, u"module-null-sink"_s, u"sink_name=velto_headset_feed"_s}));
  ASSERT_TRUE(server.pactl({u"load-module"_s, u"module-remap-source"_s, u"source_name=velto_headset"_s,
                            u"master=velto_headset_feed.monitor"_s, u"source_properties=device.description=Headset"_s},
                           &headsetModule));
  PulseAudioPlatform platform;
  const QList<InputDevice> inputs = platform.microphones();
  EXPECT_TRUE(inputs.contains(InputDevice{u"velto_headset"_s, u"Headset"_s}));
  EXPECT_TRUE(inputs.contains(InputDevice{u"velto_mic"_s, u"Microphone"_s}));
  for (const InputDevice& input : inputs) EXPECT_FALSE(input.name.endsWith(u".monitor"_s)) << "a sink's monitor is offered";

  server.play(u"velto_headset_feed"_s, micTone);
  server.play(u"velto_mic_feed"_s, defaultTone);
  session->microphoneChoice = u"velto_headset"_s;
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone}));
  runFor(2000);
  const double unpluggedAt = double(sinceStart.elapsed()) / 1000;
  ASSERT_TRUE(server.pactl({u"unload-module"_s, headsetModule.trimmed()}));
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {defaultTone})) << "the default microphone never took over";
  runFor(2000);
  const test::DecodedAudio audio = stopAndDecode(path);

  // The file's clock starts a little after `sinceStart`: the two seconds
  // before the unplug end half a second early, clear of the switch.
  EXPECT_GT(magnitude(audio, unpluggedAt - 2.5, unpluggedAt - 0.5, micTone), 0.02);
  EXPECT_LT(magnitude(audio, unpluggedAt - 2.5, unpluggedAt - 0.5, defaultTone), 0.002)
      << "the default microphone was recorded";
  EXPECT_GT(magnitude(audio, audio.seconds() - 1.5, audio.seconds(), defaultTone), 0.02);
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.3);
  EXPECT_EQ(receivedWarnings(), QStringList{AudioCapture::microphoneChangedWarning});
}

std::string printOffsets(std::span<const test::ClickOffset> clicks) {
  QString text;
  for (const test::ClickOffset& click : clicks) text += QString::asprintf("%.1fs:%+.1f ", click.seconds, click.milliseconds);
  return text.toStdString();
}

// Where a stretch of clicks stands: the median of their offsets, in ms.
double medianOffset(std::span<const test::ClickOffset> stretch) {
  std::vector<double> offsets;
  for (const test::ClickOffset& click : stretch) offsets.push_back(click.milliseconds);
  std::ranges::nth_element(offsets, offsets.begin() + std::ptrdiff_t(offsets.size() / 2));
  return offsets[offsets.size() / 2];
}

// How long the click train plays: half a minute, which already shows a side
// lost or the two drifting apart; VELTO_SOAK_SECONDS for the long run (five
// minutes in `make soak`, after a change to the audio code).
std::chrono::milliseconds clickRunLength() {
  bool given = false;
  const int seconds = qEnvironmentVariableIntValue("VELTO_SOAK_SECONDS", &given);
  return std::chrono::seconds(given && seconds > 0 ? seconds : 30);
}

// A click that reaches the microphone and the speakers at the same instant
// lands in the file from both sides, every second for the whole run, the two
// copies within 50 ms of each other at the start and at the end; how far
// apart they are (speakers minus microphone, in ms) is printed for the first
// and the last clicks and kept for every click in click_offsets.
TEST_P(PulseRecording, EveryClickPlayedIntoBothSidesLandsTogetherToTheEnd) {
  const test::ClickTrain train;
  const QString path = startRecordingClicks(train);
  ASSERT_FALSE(path.isEmpty());
  runFor(int(clickRunLength().count()));
  const test::DecodedAudio audio = stopAndDecode(path);
  const test::ClickAlignment alignment = test::alignClicks(audio, train.microphoneFrequency, train.speakersFrequency);

  ASSERT_FALSE(alignment.clicks.empty());
  const std::span<const test::ClickOffset> clicks(alignment.clicks);
  const auto atStart = clicks.first(std::min<std::size_t>(20, clicks.size()));
  const auto atEnd = clicks.last(std::min<std::size_t>(20, clicks.size()));
  std::cout << GetParam() << ": " << clicks.size() << " clicks in " << audio.seconds() << " s; offsets at the start "
            << printOffsets(atStart.first(5)) << "; at the end " << printOffsets(atEnd.last(5)) << "\n";
  RecordProperty("click_offsets", printOffsets(clicks));

  // The speakers' monitor may start a little later than the microphone; from
  // then on a click that went missing, from one side or both, is a stretch of
  // the call the user would not hear. But under load PipeWire's graph now and
  // then drops a quantum or two (21 to 43 ms) inside the test microphone's
  // loopback or the speakers' monitor, before the recorder sees the audio
  // (its timing moves, and the recorder takes that back: "Followed the
  // clock"): a 20 ms burst that fell there is gone from that copy. So a click
  // missing on its own is allowed, a few times; two in a row never.
  constexpr double from = 3;
  constexpr int graphLosses = 3;
  const double interval = double(train.interval.count()) / 1000;
  EXPECT_LT(clicks.front().seconds, from + interval) << printOffsets(clicks);
  int singleGaps = 0;
  for (std::size_t i = 1; i < clicks.size(); ++i) {
    const double apart = clicks[i].seconds - clicks[i - 1].seconds;
    EXPECT_GT(apart, interval / 2) << "a click heard twice at " << clicks[i].seconds << " s";
    EXPECT_LT(apart, 2.5 * interval) << "clicks missing between " << clicks[i - 1].seconds << " s and "
                                     << clicks[i].seconds << " s";
    if (apart > 1.5 * interval) {
      ++singleGaps;
      std::cout << "one click missing between " << clicks[i - 1].seconds << " s and " << clicks[i].seconds << " s\n";
    }
  }
  EXPECT_LE(singleGaps, graphLosses) << "clicks missing: " << printOffsets(clicks);
  EXPECT_GT(clicks.back().seconds, audio.seconds() - 2 * interval) << "the last clicks are missing";
  // A copy cut off by the end of the file has no partner yet.
  const auto inChecked = [&](double at) { return at >= from && at < audio.seconds() - 0.5; };
  EXPECT_LE(std::ranges::count_if(alignment.microphoneOnly, inChecked), graphLosses) << "clicks without their speakers' copy";
  EXPECT_LE(std::ranges::count_if(alignment.speakersOnly, inChecked), graphLosses) << "clicks without their microphone's copy";
  // Both copies left one sink at the same instant: where they stand against
  // each other at the start and at the end (the median of twenty
  // clicks) is within 50 ms. Measured: quiet, 2 to 6 ms on both servers;
  // under the load of the other audio tests, -18 to +13 ms, and on PipeWire
  // steps now and then. The microphone here is a loopback of the speakers'
  // monitor, and under load PipeWire's loopback now and then loses a quantum
  // or two (21 ms each) inside itself, or for a single click: some of that
  // shows in the timing and the recorder takes it back within a minute, some
  // shows nowhere and stays: +31 ms seen at the end, and once +43 ms (2048
  // frames at 48 kHz) from the twentieth second on, with nothing in the
  // recorder's timing. A side lost or a clock left to drift goes far past 50.
  EXPECT_LE(std::abs(medianOffset(atStart)), 50.0) << "at the start: " << printOffsets(atStart);
  EXPECT_LE(std::abs(medianOffset(atEnd)), 50.0) << "at the end: " << printOffsets(atEnd);
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

// The two sides stay in step across a pause: clicks played into both at
// once land together after it as before it, one a second, none twice.
TEST_P(PulseRecording, ClicksStayTogetherAcrossAPause) {
  const test::ClickTrain train;
  const QString path = startRecordingClicks(train);
  ASSERT_FALSE(path.isEmpty());
  runFor(5000);
  const double pausedAt = test::decodeAudioFile(path).value_or(test::DecodedAudio{}).seconds();
  session->audioCapture()->pause();
  runFor(5300);  // not a whole number of clicks: the seam falls between them
  session->audioCapture()->resume();
  runFor(6000);
  const test::DecodedAudio audio = stopAndDecode(path);
  const test::ClickAlignment alignment = test::alignClicks(audio, train.microphoneFrequency, train.speakersFrequency);
  const std::span<const test::ClickOffset> clicks(alignment.clicks);
  std::cout << GetParam() << ": " << printOffsets(clicks) << "\n";
  const auto before = std::ranges::count_if(clicks, [&](const test::ClickOffset& c) { return c.seconds < pausedAt - 1; });
  ASSERT_GE(before, 3);
  ASSERT_GE(int(clicks.size()) - before, 5) << "clicks after the pause";
  // As in the click run: within 50 ms before and after (a side moved by the
  // pause would be off by the time it was paused for).
  EXPECT_LE(std::abs(medianOffset(clicks.first(std::size_t(before)))), 50.0) << printOffsets(clicks);
  EXPECT_LE(std::abs(medianOffset(clicks.last(5))), 50.0) << "after the pause: " << printOffsets(clicks);
  const double interval = double(train.interval.count()) / 1000;
  for (std::size_t i = 1; i < clicks.size(); ++i) {
    EXPECT_GT(clicks[i].seconds - clicks[i - 1].seconds, interval * 0.25) << "a click twice at " << clicks[i].seconds;
    EXPECT_LT(clicks[i].seconds - clicks[i - 1].seconds, interval * 2.5) << "clicks missing at " << clicks[i].seconds;
  }
}

// A meeting paused in the middle: the file holds the time recorded without
// the pause, both sides in every second of it, and nothing either side
// played while paused (other tones then).
TEST_P(PulseRecording, APauseLeavesItsTimeOutOfTheFileAndNothingElse) {
  constexpr int pausedMicTone = 660;
  constexpr int pausedSpeakerTone = 2500;
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  runFor(5000);
  QElapsedTimer paused;
  paused.start();
  session->audioCapture()->pause();
  server.stopPlaying();
  server.play(u"velto_mic_feed"_s, pausedMicTone);
  server.play(u"velto_speakers"_s, pausedSpeakerTone);
  runFor(5000);
  server.stopPlaying();
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  runFor(1000);
  session->audioCapture()->resume();
  const double pausedSeconds = double(paused.elapsed()) / 1000;
  runFor(5000);
  const test::DecodedAudio audio = stopAndDecode(path);

  EXPECT_NEAR(audio.seconds(), recordedSeconds - pausedSeconds, 0.3);
  const int firstWhole = int(std::ceil(firstData));
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone, firstWhole)), "") << strengthBySecond(audio, micTone);
  EXPECT_EQ(printSeconds(secondsMissing(audio, speakerTone, firstWhole + 2)), "") << strengthBySecond(audio, speakerTone);
  for (int tone : {pausedMicTone, pausedSpeakerTone}) {
    const std::vector<double> bySecond = test::toneBySecond(audio, tone);
    EXPECT_LT(std::ranges::max(bySecond), magnitude(audio, 0, audio.seconds(), speakerTone) / 10)
        << tone << " Hz, played while paused: " << strengthBySecond(audio, tone);
  }
  EXPECT_TRUE(receivedWarnings().isEmpty()) << receivedWarnings().join(u"; "_s).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, PulseRecording, testing::Values("pulseaudio", "pipewire"),
                         [](const testing::TestParamInfo<const char*>& tried) { return std::string(tried.param); });

// Something goes wrong mid-meeting. Whatever it is, the file holds the time
// the panel showed, the audio up to it, what is still there after it, and the
// user is told what they need to know, once.
struct Outage {
  const char* name;
  // Makes it happen and waits out its effect; `path` is the recording's file.
  std::function<void(RecordingFixture&, test::PulseServer&, const QString& path)> happen;
  QStringList expectedWarnings;  // a warning ending in "…" is matched by its beginning
  QString expectedEnding;        // why the recording ended by itself; empty: it went on
  std::vector<int> tonesAtTheEnd;
};

void PrintTo(const Outage& outage, std::ostream* out) { *out << outage.name; }

class Outages : public RecordingFixture, public testing::WithParamInterface<std::tuple<const char*, Outage>> {
 public:
  Outages() : RecordingFixture(std::get<0>(GetParam())) {}
  using RecordingFixture::endings;
  using RecordingFixture::receivedWarnings;
  using RecordingFixture::runFor;
};

TEST_P(Outages, TheFileHoldsTheWholeTimeAndTheUserIsToldOnce) {
  const Outage& outage = std::get<1>(GetParam());
  server.play(u"velto_mic_feed"_s, micTone);
  server.play(u"velto_speakers"_s, speakerTone);
  const QString path = startRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone}));
  runFor(1000);
  const double happenedAt = double(sinceStart.elapsed()) / 1000;
  outage.happen(*this, server, path);
  ASSERT_FALSE(HasFatalFailure());
  const test::DecodedAudio audio = stopAndDecode(path);

  const QStringList received = receivedWarnings();
  ASSERT_EQ(received.size(), outage.expectedWarnings.size()) << received.join(u"; "_s).toStdString();
  for (qsizetype i = 0; i < received.size(); ++i) {
    const QString& expected = outage.expectedWarnings[i];
    if (expected.endsWith(u"…"_s))
      EXPECT_TRUE(received[i].startsWith(expected.chopped(1))) << received[i].toStdString();
    else
      EXPECT_EQ(received[i], expected);
  }
  EXPECT_EQ(endings, outage.expectedEnding.isEmpty() ? QStringList() : QStringList{outage.expectedEnding});
  EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.5) << "the file holds the time the panel showed";
  EXPECT_EQ(printSeconds(secondsMissing(audio, micTone, int(std::ceil(firstData)), happenedAt - 0.5)), "")
      << "up to the outage: " << strengthBySecond(audio, micTone);
  for (int tone : outage.tonesAtTheEnd)
    EXPECT_GT(magnitude(audio, audio.seconds() - 2, audio.seconds() - 0.5, tone), 0.02)
        << tone << " Hz at the end: " << strengthBySecond(audio, tone);
}

const Outage outages[] = {
    {"serverRestarts",
     [](RecordingFixture& f, test::PulseServer& server, const QString& path) {
       server.kill();
       Outages::runFor(3000);
       ASSERT_TRUE(server.start());
       server.stopPlaying();  // the players died with the server
       server.play(u"velto_mic_feed"_s, micTone);
       server.play(u"velto_speakers"_s, speakerTone);
       ASSERT_TRUE(test::waitForTonesAtEnd(path, {micTone, speakerTone})) << "the recording never took the server up again";
       Outages::runFor(2500);
       (void)f;
     },
     {u"Audio system restarted — recording continues."_s},
     {},
     {micTone, speakerTone}},
    {"serverNeverReturns",
     [](RecordingFixture& f, test::PulseServer& server, const QString&) {
       timing().audioServerReturnLimit = std::chrono::seconds(3);
       server.kill();
       ASSERT_TRUE(test::waitUntil([&] { return !static_cast<Outages&>(f).endings.isEmpty(); }, std::chrono::seconds(15)));
     },
     {},
     u"the audio system stopped."_s,
     {}},
    {"microphoneRemovedWithNoOtherInput",
     [](RecordingFixture&, test::PulseServer& server, const QString&) {
       ASSERT_TRUE(server.removeMicrophone());
       Outages::runFor(3000);
     },
     {u"Microphone disconnected — audio capture may be interrupted."_s},
     {},
     {speakerTone}},
    {"microphoneMuted",
     [](RecordingFixture& f, test::PulseServer& server, const QString&) {
       ASSERT_TRUE(server.pactl({u"set-source-mute"_s, u"velto_mic"_s, u"1"_s}));
       QElapsedTimer muted;
       muted.start();
       ASSERT_TRUE(test::waitUntil([&] { return !static_cast<Outages&>(f).receivedWarnings().isEmpty(); },
                                   std::chrono::seconds(30)));
       EXPECT_LT(muted.elapsed(), 25000) << "told within 25 s";
     },
     {u"Microphone silent — Velto hears nothing from …"_s},
     {},
     {speakerTone}},
};

INSTANTIATE_TEST_SUITE_P(Servers, Outages, testing::Combine(testing::Values("pulseaudio", "pipewire"), testing::ValuesIn(outages)),
                         [](const auto& tried) {
                           return std::string(std::get<0>(tried.param)) + "_" + std::get<1>(tried.param).name;
                         });

}  // namespace
}  // namespace velto
