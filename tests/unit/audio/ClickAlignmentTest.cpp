// The tool the recording tests measure the microphone's and the speakers'
// alignment with: it has to be right to a millisecond or two on its own before
// its figures say anything about the recorder.
#include "audio/ffmpeg/AacFileWriter.h"

#include "ClickAlignment.h"
#include "DecodedAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

constexpr int rate = 16000;
constexpr double microphoneTone = 1000;
constexpr double speakersTone = 3000;

// A burst like the test player's: 20 ms of a tone, rising and falling over 3
// ms (raised cosine), which reaches half its amplitude at `onset` seconds.
void addBurst(std::vector<float>& samples, double onset, double frequency, double amplitude) {
  constexpr double length = 0.020, ramp = 0.003;
  const double start = onset - ramp / 2;
  for (int i = 0; i < int(length * rate); ++i) {
    const double t = double(i) / rate;
    const double edge = std::min(t, length - t);
    const double gain = edge >= ramp ? 1 : 0.5 - 0.5 * std::cos(std::numbers::pi * edge / ramp);
    const long at = std::lround(start * rate) + i;
    if (at >= 0 && std::size_t(at) < samples.size())
      samples[std::size_t(at)] +=
          float(amplitude * gain * std::sin(2 * std::numbers::pi * frequency * (double(at) / rate - start)));
  }
}

test::DecodedAudio floats(std::vector<float> samples) {
  return {.codec = {}, .container = {}, .sampleRate = rate, .channels = 1, .samples = std::move(samples)};
}

TEST(ClickAlignment, FindsEachBurstsOnsetToAMillisecondWhateverItsLevel) {
  std::vector<float> samples(5 * rate);
  addBurst(samples, -0.005, microphoneTone, 0.4);  // already sounding at the start: no onset to measure
  const std::vector<std::pair<double, double>> bursts = {{0.5003, 0.5}, {1.7171, 0.06}, {2.25, 0.2}, {4.0, 0.12}};
  for (const auto& [onset, amplitude] : bursts) addBurst(samples, onset, microphoneTone, amplitude);
  addBurst(samples, 3.1, speakersTone, 0.5);  // the other copy's tone is not this one's burst
  std::minstd_rand random(7);
  std::uniform_real_distribution<float> hiss(-0.003f, 0.003f);
  for (float& sample : samples) sample += hiss(random);

  const std::vector<double> onsets = test::burstOnsets(floats(samples), microphoneTone);

  ASSERT_EQ(onsets.size(), bursts.size());
  for (std::size_t i = 0; i < bursts.size(); ++i) EXPECT_NEAR(onsets[i], bursts[i].first, 0.0005) << "burst " << i;
  EXPECT_TRUE(test::burstOnsets(floats(samples), 5000).empty()) << "a tone that never sounds has no bursts in the hiss";
}

// Through FFmpeg's AAC encoder at 16 kHz, as the recorder writes, and back.
TEST(ClickAlignment, MeasuresEachClicksOffsetThroughTheRecordingFormat) {
  const std::vector<double> offsetsMs = {0, 25, -60, 3, -12, 150, -250, 0};
  std::vector<float> samples((offsetsMs.size() + 1) * rate);
  for (std::size_t click = 0; click < offsetsMs.size(); ++click) {
    const double onset = 0.5 + double(click);
    addBurst(samples, onset, microphoneTone, 0.25);
    addBurst(samples, onset + offsetsMs[click] / 1000, speakersTone, 0.1);
  }
  test::TemporaryHome home;
  const QString path = home.file(u"clicks.m4a"_s);
  {
    auto writer = AacFileWriter::create(path);
    ASSERT_TRUE(writer) << writer.error().description().toStdString();
    ASSERT_TRUE((*writer)->write(samples));
    ASSERT_TRUE((*writer)->finish());
  }
  const auto decoded = test::decodeAudioFile(path);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();

  const test::ClickAlignment alignment = test::alignClicks(*decoded, microphoneTone, speakersTone);

  EXPECT_TRUE(alignment.microphoneOnly.empty());
  EXPECT_TRUE(alignment.speakersOnly.empty());
  ASSERT_EQ(alignment.clicks.size(), offsetsMs.size());
  for (std::size_t click = 0; click < offsetsMs.size(); ++click) {
    EXPECT_NEAR(alignment.clicks[click].milliseconds, offsetsMs[click], 1.0) << "click " << click;
    // One a second, wherever the encoder's delay put the first.
    EXPECT_NEAR(alignment.clicks[click].seconds - alignment.clicks[0].seconds, double(click), 0.002) << "click " << click;
  }
}

TEST(ClickAlignment, ListsAClickMissingFromOneCopyApartAndStillPairsItsNeighbours) {
  std::vector<float> samples(6 * rate);
  addBurst(samples, 0.5, microphoneTone, 0.25);
  addBurst(samples, 0.52, speakersTone, 0.25);
  addBurst(samples, 1.5, microphoneTone, 0.25);  // its speakers' copy is lost
  addBurst(samples, 2.5, microphoneTone, 0.25);
  addBurst(samples, 2.15, speakersTone, 0.25);  // early, yet nearer to this click than to the one before
  addBurst(samples, 3.5, speakersTone, 0.25);  // its microphone's copy is lost
  addBurst(samples, 4.5, microphoneTone, 0.25);
  addBurst(samples, 4.5, speakersTone, 0.25);

  const test::ClickAlignment alignment = test::alignClicks(floats(samples), microphoneTone, speakersTone);

  ASSERT_EQ(alignment.clicks.size(), 3u);
  EXPECT_NEAR(alignment.clicks[0].seconds, 0.5, 0.001);
  EXPECT_NEAR(alignment.clicks[0].milliseconds, 20, 1);
  EXPECT_NEAR(alignment.clicks[1].seconds, 2.5, 0.001);
  EXPECT_NEAR(alignment.clicks[1].milliseconds, -350, 1);
  EXPECT_NEAR(alignment.clicks[2].seconds, 4.5, 0.001);
  EXPECT_NEAR(alignment.clicks[2].milliseconds, 0, 1);
  ASSERT_EQ(alignment.microphoneOnly.size(), 1u);
  EXPECT_NEAR(alignment.microphoneOnly[0], 1.5, 0.001);
  ASSERT_EQ(alignment.speakersOnly.size(), 1u);
  EXPECT_NEAR(alignment.speakersOnly[0], 3.5, 0.001);
}

}  // namespace
}  // namespace velto
