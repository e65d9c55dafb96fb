/*
 * Decides frame by frame whether the echo canceller runs, by correlating the microphone's loudness
 * with the call's loudness at lags of up to longestDelayFrames. next() skips frames where the call
 * is silent past its tail, and frames while resting. It feeds the rest to listen(), which builds
 * per-lag sums. After listenFrames, heardTheCall() decides between resting and listening again.
 */
#include "audio/EchoWatch.h"

#include "audio/MixPipeline.h"

#include <algorithm>
#include <cmath>

namespace velto {

namespace {

// Quieter than -80 dB all is the same silence to the comparison.
double levelOf(std::span<const float> samples) { return std::max(double(MixPipeline::level(samples)), -80.0); }

}  // namespace

bool EchoWatch::next(std::span<const float> microphone, std::span<const float> callAudio) {
  // A single sample above audibleLevel makes the whole frame audible.
  const bool callAudible = std::ranges::any_of(callAudio, [](float sample) { return std::abs(sample) > audibleLevel; });
  // The count stops at tailFrames, so it cannot overflow; after 100 silent frames this returns
  // false until a loud frame sets it back to 0.
  m_sinceCallAudible = callAudible ? 0 : std::min(m_sinceCallAudible + 1, tailFrames);
  if (m_sinceCallAudible >= tailFrames) return false;
  // Resting counts down only on frames where the call or its tail is still present, since silent
  // ones returned above.
  if (m_restLeft > 0) {
    --m_restLeft;
    return false;
  }
  listen(levelOf(microphone), levelOf(callAudio));
  return true;
}

void EchoWatch::listen(double microphoneLevel, double callLevel) {
  // m_recentCall is a ring of 16 levels indexed by frame count modulo 16; frame 17 overwrites
  // frame 1.
  const auto slot = [](int frame) { return std::size_t(frame % longestDelayFrames); };
  m_recentCall[slot(m_listened)] = callLevel;
  // lag <= m_listened keeps early frames from pairing with ring entries left over from before this
  // round of listening.
  for (int lag = 0; lag < longestDelayFrames && lag <= m_listened; ++lag) {
    const double call = m_recentCall[slot(m_listened - lag)];
    Sums& sums = m_byLag[std::size_t(lag)];
    sums.call += call;
    sums.callSquared += call * call;
    sums.microphone += microphoneLevel;
    sums.microphoneSquared += microphoneLevel * microphoneLevel;
    sums.product += call * microphoneLevel;
    ++sums.count;
  }
  // After 1000 frames the decision falls: no echo means 6000 frames of rest, while an echo starts
  // a new round at once with the canceller still running.
  if (++m_listened < listenFrames) return;
  if (!heardTheCall()) m_restLeft = restFrames;
  m_listened = 0;
  m_byLag = {};
}

bool EchoWatch::heardTheCall() const {
  return std::ranges::any_of(m_byLag, [](const Sums& s) {
    const double n = s.count;
    // n·Σx² − (Σx)² is n² times the variance, and the numerator below is n² times the covariance,
    // so the ratio is Pearson's correlation.
    const double spreadCall = n * s.callSquared - s.call * s.call;
    const double spreadMicrophone = n * s.microphoneSquared - s.microphone * s.microphone;
    // A side whose loudness never changes (a steady tone, silence) shows nothing of the other.
    if (spreadCall <= 1e-6 * n * n || spreadMicrophone <= 1e-6 * n * n) return false;
    // One lag reaching 0.25 is enough to call it an echo.
    return (n * s.product - s.call * s.microphone) / std::sqrt(spreadCall * spreadMicrophone) >= echoLikeness;
  });
}

void EchoWatch::listenAgain() {
  // m_recentCall and m_sinceCallAudible are kept; only the rest and the sums start over.
  m_restLeft = 0;
  m_listened = 0;
  m_byLag = {};
}

}  // namespace velto
