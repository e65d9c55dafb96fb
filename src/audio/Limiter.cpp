/*
 * A per-sample limiter: the gain drops at once to hold each sample at the ceiling, then recovers
 * exponentially towards 1.
 */
#include "audio/Limiter.h"

#include <cmath>

namespace velto {

// A one-pole coefficient for a 0.3 s time constant; at 16000 Hz it is 1 − e^(−1/4800), about
// 0.000208 per sample.
Limiter::Limiter(double sampleRate) : m_recovery(1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate))) {}

void Limiter::process(std::span<float> samples) {
  for (float& sample : samples) {
    // Recovery comes before the check, so this very sample can still pull the gain back down.
    if (m_gain < 1.0) {
      m_gain += (1.0 - m_gain) * m_recovery;
      if (m_gain > 0.9999) m_gain = 1.0;  // back to bit-exact (the last step is 0.001 dB)
    }
    const double magnitude = std::fabs(double(sample));
    // A sample of 1.2 at gain 1 sets the gain to 0.89125/1.2 ≈ 0.7427, and the sample leaves
    // exactly at the ceiling.
    if (magnitude * m_gain > ceiling) m_gain = ceiling / magnitude;
    if (m_gain != 1.0) sample = float(double(sample) * m_gain);
  }
}

}  // namespace velto
