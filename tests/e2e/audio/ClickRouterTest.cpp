// The click train's two copies leave the microphone feed and the speakers
// together, each on its own side: else every offset measured in a recording
// would carry the harness's own. On PipeWire one recorder can take both
// monitors in the same graph cycle, which measures this exactly. PulseAudio
// records each source in a stream of its own, which start apart, so nothing
// as exact is at hand there.
#include "ClickAlignment.h"
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

TEST(AudioHarness, ClickTrainLeavesTheMicrophoneFeedAndTheSpeakersTogetherOnPipeWire) {
  test::PulseServer server(u"pipewire"_s);
  ASSERT_TRUE(server.isRunning());
  QTemporaryDir dir;
  const test::ClickTrain train;
  ASSERT_TRUE(server.playClicks(train));

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"PIPEWIRE_RUNTIME_DIR"_s, server.runtimePath());
  const QString file = dir.filePath(u"monitors.wav"_s);
  QProcess probe;
  probe.setProcessEnvironment(environment);
  probe.start(u"pw-record"_s, {u"--target"_s, u"0"_s, u"-P"_s, u"{ node.name=velto_probe node.autoconnect=false }"_s,
                               u"--rate"_s, u"48000"_s, u"--channels"_s, u"2"_s, u"--format"_s, u"f32"_s, file});
  const auto link = [&](const QString& output, const QString& input) {
    QProcess linker;
    linker.setProcessEnvironment(environment);
    linker.start(u"pw-link"_s, {output, input});
    return linker.waitForFinished(5000) && linker.exitStatus() == QProcess::NormalExit && linker.exitCode() == 0;
  };
  ASSERT_TRUE(test::waitUntil([&] { return link(u"velto_mic_feed:monitor_FL"_s, u"velto_probe:input_FL"_s); }, 10s));
  ASSERT_TRUE(link(u"velto_speakers:monitor_FL"_s, u"velto_probe:input_FR"_s));
  test::spinEventLoop(4500ms);
  ::kill(pid_t(probe.processId()), SIGINT);
  ASSERT_TRUE(probe.waitForFinished(5000));
  server.stopPlaying();

  const auto microphone = test::decodeAudioFile(file, 0);
  const auto speakers = test::decodeAudioFile(file, 1);
  ASSERT_TRUE(microphone && speakers) << (microphone ? speakers : microphone).error().toStdString();
  const auto strength = [](const test::DecodedAudio& side, int frequency) {
    return test::toneMagnitude(side.samples, side.sampleRate, frequency);
  };
  EXPECT_LT(strength(*microphone, train.speakersFrequency), strength(*microphone, train.microphoneFrequency) / 100)
      << "the speakers' clicks reach the microphone";
  EXPECT_LT(strength(*speakers, train.microphoneFrequency), strength(*speakers, train.speakersFrequency) / 100)
      << "the microphone's clicks reach the speakers";
  test::DecodedAudio both = *microphone;  // mixed as the recorder mixes them
  for (std::size_t i = 0; i < std::min(both.samples.size(), speakers->samples.size()); ++i)
    both.samples[i] += speakers->samples[i];
  const test::ClickAlignment alignment = test::alignClicks(both, train.microphoneFrequency, train.speakersFrequency);
  ASSERT_GE(alignment.clicks.size(), 3u) << "no click train on the monitors";
  for (const test::ClickOffset& click : alignment.clicks)
    EXPECT_NEAR(click.milliseconds, 0, 1) << "the click at " << click.seconds << " s";
  EXPECT_TRUE(alignment.microphoneOnly.empty() && alignment.speakersOnly.empty());
}

}  // namespace
}  // namespace velto
