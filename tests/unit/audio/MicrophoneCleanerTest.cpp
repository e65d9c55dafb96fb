// The microphone's cleaner on synthetic signals: the call audio's echo
// removed, the user's own voice left as it was.
#include "audio/MicrophoneCleaner.h"

#include "DecodedAudio.h"

#include <gtest/gtest.h>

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

// Runs `microphone` through a fresh cleaner with `call` as the reference.
std::vector<float> cleaned(std::vector<float> microphone, const std::vector<float>& call,
                           MicrophoneCleaner::Settings settings = {}) {
  auto cleaner = defaultMicrophoneCleaner(settings);
  if (!cleaner) return microphone;
  for (std::size_t at = 0; at + frame <= microphone.size(); at += frame)
    cleaner->process(std::span(microphone).subspan(at, frame), std::span(call).subspan(at, frame));
  return microphone;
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
  const std::vector<float> silence(std::size_t(3 * rate), 0.0f);
  EXPECT_LT(rms(cleaned(silence, farEnd(3))), 1e-4) << "silence in, silence out";
}

}  // namespace
}  // namespace velto
