// The microphone's cleaner on synthetic signals and on speech: the call
// audio's echo removed, also after the echo path changed, the user's own
// voice left as it was, background noise reduced when asked.
#include "audio/MicrophoneCleaner.h"

#include "DecodedAudio.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace velto {
namespace {

constexpr int rate = 16000;
constexpr std::size_t frame = MicrophoneCleaner::frameSamples;

double rms(std::span<const float> samples) {
  double sum = 0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}
double db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// Far-end speech stand-in: noise shaped into syllables (on 200 ms, off 100 ms).
std::vector<float> farEnd(double seconds) {
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<float> samples(std::size_t(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 4800) < 3200 ? noise(random) : 0.0f;
  return samples;
}

std::vector<float> tone(double seconds, double frequency, float amplitude) {
  std::vector<float> samples(std::size_t(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
  return samples;
}

// What the microphone hears of `call` through speakers `delayMs` later at `gain`, added to `into`.
void addEcho(std::vector<float>& into, const std::vector<float>& call, std::size_t from, std::size_t to, int delayMs,
             float gain) {
  const std::size_t delay = std::size_t(delayMs) * rate / 1000;
  for (std::size_t i = std::max(from, delay); i < std::min(to, into.size()); ++i) into[i] += gain * call[i - delay];
}

// Runs `microphone` through a fresh cleaner with `call` as the reference;
// the echo path changes (restart()) at the samples in `changes`.
std::vector<float> cleaned(std::vector<float> microphone, const std::vector<float>& call,
                           MicrophoneCleaner::Settings settings = {}, const std::vector<std::size_t>& changes = {}) {
  auto cleaner = defaultMicrophoneCleaner(settings);
  if (!cleaner) return microphone;
  for (std::size_t at = 0; at + frame <= microphone.size(); at += frame) {
    if (std::ranges::find(changes, at) != changes.end()) cleaner->restart();
    cleaner->process(std::span(microphone).subspan(at, frame), std::span(call).subspan(at, frame));
  }
  return microphone;
}

std::span<const float> seconds(const std::vector<float>& samples, double from, double to) {
  const auto begin = std::min(samples.size(), std::size_t(from * rate));
  return std::span(samples).subspan(begin, std::min(samples.size(), std::size_t(to * rate)) - begin);
}

float largestStep(std::span<const float> samples) {
  float largest = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
  return largest;
}

class MicrophoneCleanerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!defaultMicrophoneCleaner({})) GTEST_SKIP() << "this build has no audio processing";
  }
};

TEST_F(MicrophoneCleanerTest, ADelayedQuieterCopyOfTheCallAudioIsRemoved) {
  const std::vector<float> call = farEnd(10);
  std::vector<float> microphone(call.size(), 0.0f);
  const std::size_t delay = 40 * rate / 1000;  // 40 ms of acoustic path, at -6 dB
  for (std::size_t i = delay; i < call.size(); ++i) microphone[i] = 0.5f * call[i - delay];
  const std::vector<float> out = cleaned(microphone, call);
  const auto lastThree = [](const std::vector<float>& s) { return std::span(s).last(3 * rate); };
  const double reduction = db(rms(lastThree(microphone)) / rms(lastThree(out)));
  std::cout << "echo reduced by " << reduction << " dB\n";
  EXPECT_GE(reduction, 20.0);
}

TEST_F(MicrophoneCleanerTest, TheUsersVoiceIsLeftAsItWas) {
  const std::vector<float> voice = tone(12, 440, 0.3f);
  struct Case {
    const char* name;
    std::vector<float> call;
  };
  const Case cases[] = {
      {"no call audio (headphones, or a silent call)", std::vector<float>(voice.size(), 0.0f)},
      {"call audio that never reaches the microphone", farEnd(12)},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = cleaned(voice, c.call);
    const auto settled = [](const std::vector<float>& s) { return std::span(s).last(3 * rate); };
    EXPECT_NEAR(db(rms(settled(out)) / rms(settled(voice))), 0.0, 1.0) << c.name;
  }
  // Both speaking at once on headphones: the canceller takes that for an
  // echo at times, but once it has listened it leaves the voice alone.
  std::vector<float> talking = farEnd(20);
  std::rotate(talking.begin(), talking.begin() + 1000, talking.end());
  for (float& sample : talking) sample *= 2;
  std::vector<float> other = farEnd(20);
  std::mt19937 random(5);
  std::shuffle(other.begin(), other.end(), random);  // the same loudness, unrelated
  const std::vector<float> out = cleaned(talking, other);
  EXPECT_TRUE(std::ranges::equal(seconds(out, 15, 20), seconds(talking, 15, 20))) << "double talk on headphones";
  // With noise reduction on, the voice is the suppressor's alone: as without any call.
  const MicrophoneCleaner::Settings denoised{.echoCancellation = true, .noiseSuppression = true};
  const std::vector<float> withCall = cleaned(talking, other, denoised);
  const std::vector<float> withoutCall = cleaned(talking, std::vector<float>(talking.size(), 0.0f), denoised);
  std::vector<float> difference(withCall.size());
  for (std::size_t i = 0; i < difference.size(); ++i) difference[i] = withCall[i] - withoutCall[i];
  EXPECT_LT(db(rms(seconds(difference, 15, 20)) / rms(seconds(withoutCall, 15, 20))), -40.0)
      << "double talk on headphones, noise reduction on";
  const std::vector<float> silence(std::size_t(3 * rate), 0.0f);
  EXPECT_LT(rms(cleaned(silence, farEnd(3))), 1e-4) << "silence in, silence out";
}

// Headphones unplugged mid-call, or speakers swapped for others: the
// canceller, told that the way from the speakers to the microphone changed,
// removes the new echo within two seconds; without being told it still does,
// if later.
TEST_F(MicrophoneCleanerTest, ANewEchoPathIsLearnedWithinTwoSecondsOfTheChange) {
  constexpr double change = 20;  // s: the canceller has long found there was no echo before it
  const std::vector<float> call = farEnd(change + 4);
  const auto changeAt = std::size_t(change * rate);
  struct Case {
    const char* name;
    int delayBefore = 0;  // ms; 0: headphones, no echo
    float gainBefore = 0;
    int delayAfter = 0;
    float gainAfter = 0;
  };
  const Case cases[] = {
      {"headphones, then the laptop's speakers", 0, 0.0f, 40, 0.5f},
      {"one pair of speakers, then another", 30, 0.5f, 70, 0.7f},
  };
  for (const Case& c : cases) {
    std::vector<float> microphone(call.size(), 0.0f);
    if (c.gainBefore > 0) addEcho(microphone, call, 0, changeAt, c.delayBefore, c.gainBefore);
    addEcho(microphone, call, changeAt, microphone.size(), c.delayAfter, c.gainAfter);
    const std::vector<float> out = cleaned(microphone, call, {}, {changeAt});
    const double reduction = db(rms(seconds(microphone, change + 2, change + 4)) / rms(seconds(out, change + 2, change + 4)));
    std::cout << c.name << ": echo reduced by " << reduction << " dB from 2 s after the change\n";
    EXPECT_GE(reduction, 20.0) << c.name;
  }
}

// The user's voice (a steady tone) with the call's echo over it, the call
// pausing now and then for longer than the echo's tail and the echo path
// changing once: the cleaner never makes a 10 ms stretch of the microphone
// louder, and where it stops or starts working on it (the echo's tail gone,
// the call back) it adds no step larger than the tone's own.
TEST_F(MicrophoneCleanerTest, NeverLouderAndNoStepsInTheVoice) {
  constexpr double length = 30;
  std::vector<float> call = farEnd(length);
  for (const double pause : {8.0, 14.0, 22.0})  // 3 s without the call from each
    std::fill_n(call.begin() + std::ptrdiff_t(pause * rate), 3 * rate, 0.0f);
  const std::vector<float> voice = tone(length, 440, 0.3f);
  for (const bool echoPath : {false, true}) {
    std::vector<float> microphone = voice;
    if (echoPath) addEcho(microphone, call, 0, microphone.size(), 40, 0.5f);
    const std::vector<float> out = cleaned(microphone, call, {}, {std::size_t(18 * rate)});
    double loudest = -100;
    for (std::size_t at = 0; at + frame <= out.size(); at += frame)
      loudest = std::max(loudest, db(rms(std::span(out).subspan(at, frame)) / rms(std::span(microphone).subspan(at, frame))));
    EXPECT_LE(loudest, 0.5) << (echoPath ? "speakers" : "headphones") << ": a frame came out louder";
    const float toneStep = largestStep(voice);
    for (const double pause : {8.0, 14.0, 22.0})
      EXPECT_LE(largestStep(seconds(out, pause + 0.9, pause + 3.02)), toneStep * 1.05f)
          << (echoPath ? "speakers" : "headphones") << ": a step in the voice after the pause at " << pause << " s";
    if (!echoPath) {
      EXPECT_LE(largestStep(out), toneStep * 1.05f) << "headphones: the voice is not touched";
    }
  }
}

// Speech made by espeak-ng (16 kHz), or nothing when it cannot run.
std::vector<float> speech() {
  QTemporaryDir dir;
  QProcess make;
  make.setWorkingDirectory(dir.path());
  make.start(QStringLiteral("sh"),
             {QStringLiteral("-c"),
              QStringLiteral("espeak-ng -v en-us -s 140 -w s.wav \"$0\" && sox s.wav -e floating-point -b 32 -r 16000 -c 1 s16.wav"),
              QStringLiteral("Good morning everyone. Let us start with the numbers from last week, and then look at "
                             "the plan for the release. Anna, would you like to begin?")});
  if (!make.waitForFinished(60000) || make.exitCode() != 0) return {};
  const auto decoded = test::decodeAudioFile(dir.filePath(QStringLiteral("s16.wav")));
  return decoded && decoded->sampleRate == rate ? decoded->samples : std::vector<float>{};
}

// Speech with steady white noise under it, 10 dB below it: "Reduce
// background noise" takes the noise between the words down by 10 dB or more
// and leaves the words at their level.
TEST_F(MicrophoneCleanerTest, BackgroundNoiseIsReducedAndTheWordsKept) {
  std::vector<float> words = speech();
  if (words.empty()) GTEST_SKIP() << "espeak-ng and sox make the speech";
  words.insert(words.begin(), 2 * rate, 0.0f);  // the room before anyone speaks
  // Which 10 ms frames carry words, and which the pauses between them.
  double speechPower = 0;
  std::size_t speechFrames = 0;
  std::vector<bool> spoken;
  for (std::size_t at = 0; at + frame <= words.size(); at += frame) {
    const double level = rms(std::span(words).subspan(at, frame));
    spoken.push_back(level > 0.001);
    if (spoken.back()) {
      speechPower += level * level;
      ++speechFrames;
    }
  }
  ASSERT_GT(speechFrames, 100u);
  const double speechLevel = std::sqrt(speechPower / double(speechFrames));
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0.0f, float(speechLevel / std::pow(10.0, 10.0 / 20)));
  std::vector<float> microphone = words;
  for (float& sample : microphone) sample += noise(random);
  const std::vector<float> out = cleaned(microphone, std::vector<float>(microphone.size(), 0.0f),
                                         {.echoCancellation = true, .noiseSuppression = true});
  // From 1 s on (the suppressor learns the noise first): the pauses, and the words.
  const auto levelOf = [&](const std::vector<float>& samples, bool inWords) {
    double power = 0;
    std::size_t frames = 0;
    for (std::size_t f = rate / frame; f < spoken.size(); ++f)
      if (spoken[f] == inWords) {
        const double level = rms(std::span(samples).subspan(f * frame, frame));
        power += level * level;
        ++frames;
      }
    return std::sqrt(power / double(std::max<std::size_t>(frames, 1)));
  };
  const double noiseReduction = db(levelOf(microphone, false) / levelOf(out, false));
  const double wordsChange = db(levelOf(out, true) / levelOf(words, true));
  std::cout << "noise between the words reduced by " << noiseReduction << " dB, the words changed by " << wordsChange << " dB\n";
  EXPECT_GE(noiseReduction, 10.0);
  EXPECT_NEAR(wordsChange, 0.0, 3.0);
  EXPECT_EQ(cleaned(microphone, std::vector<float>(microphone.size(), 0.0f)), microphone)
      << "without noise reduction the microphone is left as it was";
}

}  // namespace
}  // namespace velto
