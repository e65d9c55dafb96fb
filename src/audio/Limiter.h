#pragma once

#include <span>

namespace velto {

// Keeps the mix of two loud sources inside full scale without clipping it.
// Below the ceiling the samples pass bit for bit; a sample beyond it pulls
// the gain down at once (so no sample leaves beyond the ceiling), and the
// gain then recovers towards 1 with a release of a few hundred milliseconds,
// so a loud passage is turned down as a whole instead of having its peaks
// cut off.
class Limiter {
 public:
  static constexpr float ceiling = 0.89125f;  // -1 dBFS: room for the encoder's overshoot
  static constexpr double releaseSeconds = 0.3;

  explicit Limiter(double sampleRate);
  void process(std::span<float> samples);
  double gain() const { return m_gain; }

 private:
  double m_gain = 1.0;
  double m_recovery;  // share of the distance to 1 the gain recovers per sample
};

}  // namespace velto
