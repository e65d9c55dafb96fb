// The click train reaches each side with its own tone only: else the copies
// would merge in the mono mix and the offset measured in a recording would be
// the harness's, not the recorder's. Both sides come from one render of one
// sink, so they leave it together on any server; what is checked here is that
// the microphone's tone cancels out of the speakers' mono monitor and the
// speakers' tone never reaches the microphone.
#include "ClickAlignment.h"
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/Wait.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class ClickTrainSides : public testing::TestWithParam<const char*> {};

TEST_P(ClickTrainSides, EachSideHearsItsOwnToneOnly) {
  test::PulseServer server(QString::fromLatin1(GetParam()));
  ASSERT_TRUE(server.isRunning());
  QTemporaryDir dir;
  const test::ClickTrain train;
  ASSERT_TRUE(server.playClicks(train));

  // Both sides at once, mono at 16 kHz as the recorder asks for them, for
  // long enough that a slow start of the player still leaves clicks.
  const QStringList sources{u"velto_clicks_mic"_s, u"velto_speakers.monitor"_s};
  std::vector<std::unique_ptr<QProcess>> recorders;
  for (const QString& source : sources) {
    recorders.push_back(std::make_unique<QProcess>());
    recorders.back()->start(u"parecord"_s, {u"-d"_s, source, u"--channels=1"_s, u"--rate=16000"_s,
                                            u"--format=float32le"_s, u"--file-format=wav"_s, dir.filePath(source + u".wav"_s)});
  }
  test::spinEventLoop(6000ms);
  for (const auto& recorder : recorders) {
    ::kill(pid_t(recorder->processId()), SIGINT);
    EXPECT_TRUE(recorder->waitForFinished(5000));
  }
  server.stopPlaying();
  const auto microphone = test::decodeAudioFile(dir.filePath(sources[0] + u".wav"_s));
  const auto speakers = test::decodeAudioFile(dir.filePath(sources[1] + u".wav"_s));
  ASSERT_TRUE(microphone && speakers) << (microphone ? speakers : microphone).error().toStdString();

  // What the click measurement sees: bursts of a tone (weaker ones, below
  // -40 dBFS or a tenth of the loudest, are none).
  const auto bursts = [](const test::DecodedAudio& side, int frequency) {
    return test::burstOnsets(side, frequency).size();
  };
  EXPECT_GE(bursts(*microphone, train.microphoneFrequency), 2u) << "no clicks on the microphone";
  EXPECT_GE(bursts(*speakers, train.speakersFrequency), 2u) << "no clicks on the speakers";
  EXPECT_EQ(bursts(*microphone, train.speakersFrequency), 0u) << "the speakers' clicks reach the microphone";
  EXPECT_EQ(bursts(*speakers, train.microphoneFrequency), 0u)
      << "the microphone's clicks do not cancel out of the speakers' monitor";
}

INSTANTIATE_TEST_SUITE_P(Servers, ClickTrainSides, testing::Values("pulseaudio", "pipewire"),
                         [](const testing::TestParamInfo<const char*>& tried) { return std::string(tried.param); });

}  // namespace
}  // namespace velto
