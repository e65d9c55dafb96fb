#include "audio/Limiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace velto {
namespace {

std::vector<float> sineSeconds(double seconds, float amplitude, double frequency = 440) {
  std::vector<float> samples(std::size_t(seconds * 16000));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 16000));
  return samples;
}

TEST(Limiter, QuietAudioPassesBitForBit) {
  for (const float amplitude : {0.01f, 0.25f, 0.5f, 0.89f}) {  // up to -6 dBFS and a little beyond
    std::vector<float> samples = sineSeconds(2, amplitude);
    const std::vector<float> original = samples;
    Limiter limiter(16000);
    limiter.process(samples);
    EXPECT_EQ(samples, original) << amplitude;
  }
}

// Two loud sources summed up to +12 dBFS: nothing beyond full scale, the
// loud passage turned down as a whole (a scaled sine, not a clipped one), and
// quiet audio afterwards bit for bit again once the gain has recovered.
TEST(Limiter, LoudSumsAreTurnedDownWithoutClippingAndRecover) {
  for (const float amplitude : {1.0f, 2.0f, 4.0f}) {
    std::vector<float> loud = sineSeconds(1, amplitude);
    Limiter limiter(16000);
    limiter.process(loud);
    float peak = 0;
    for (float sample : loud) peak = std::max(peak, std::abs(sample));
    EXPECT_LE(peak, Limiter::ceiling + 1e-6f) << amplitude;
    EXPECT_LE(peak, 1.0f) << amplitude;
    // After the first peaks the gain holds: the rest is the sine, scaled.
    const std::vector<float> original = sineSeconds(1, amplitude);
    std::size_t peakAt = 8000;
    for (std::size_t i = 8000; i < 8400; ++i)
      if (std::abs(original[i]) > std::abs(original[peakAt])) peakAt = i;
    const float gain = loud[peakAt] / original[peakAt];
    for (std::size_t i = 8000; i < 8400; ++i)
      if (std::abs(original[i]) > 0.1f) {
        EXPECT_NEAR(loud[i] / original[i], gain, 0.02f) << amplitude << " at " << i;
      }

    std::vector<float> quiet = sineSeconds(4, 0.25f);
    const std::vector<float> quietOriginal = quiet;
    limiter.process(quiet);
    EXPECT_EQ(limiter.gain(), 1.0) << amplitude;
    EXPECT_TRUE(std::equal(quiet.end() - 16000, quiet.end(), quietOriginal.end() - 16000))
        << "bit for bit again after the release";
  }
}

}  // namespace
}  // namespace velto
