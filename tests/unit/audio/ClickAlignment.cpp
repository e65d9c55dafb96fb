#include "ClickAlignment.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velto::test {
namespace {

constexpr double windowSeconds = 0.004;
constexpr double quietest = 0.01;  // -40 dBFS: below it, what the band holds is noise
constexpr double sameBurstSeconds = 0.05;

// The tone's amplitude in a Hann window starting at each sample: the audio
// shifted down by the tone's frequency, then averaged with the window's
// weights, which leaves the amplitude of what sounds near that frequency.
std::vector<double> magnitudeEnvelope(const DecodedAudio& audio, double frequency, std::size_t window) {
  const std::size_t count = audio.samples.size();
  if (count < window) return {};
  std::vector<std::complex<double>> shifted(count);
  const double step = 2 * std::numbers::pi * frequency / audio.sampleRate;
  for (std::size_t i = 0; i < count; ++i) shifted[i] = double(audio.samples[i]) * std::polar(1.0, -step * double(i));
  std::vector<double> weights(window);
  double total = 0;
  for (std::size_t k = 0; k < window; ++k) {
    weights[k] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(k) + 0.5) / double(window));
    total += weights[k];
  }
  std::vector<double> envelope(count - window + 1);
  for (std::size_t start = 0; start < envelope.size(); ++start) {
    std::complex<double> sum = 0;
    for (std::size_t k = 0; k < window; ++k) sum += weights[k] * shifted[start + k];
    envelope[start] = 2 * std::abs(sum) / total;  // a sine of amplitude A reads A
  }
  return envelope;
}

}  // namespace

std::vector<double> burstOnsets(const DecodedAudio& audio, double frequency) {
  if (audio.sampleRate <= 0) return {};
  const auto window = std::max<std::size_t>(2, std::size_t(std::lround(windowSeconds * audio.sampleRate)));
  const std::vector<double> envelope = magnitudeEnvelope(audio, frequency, window);
  if (envelope.empty()) return {};
  const double threshold = std::max(*std::ranges::max_element(envelope) / 10, quietest);
  const double centre = double(window - 1) / 2;
  std::vector<double> onsets;
  for (std::size_t at = 0; at < envelope.size();) {
    if (envelope[at] < threshold) {
      ++at;
      continue;
    }
    // The burst lasts until the magnitude falls below half the threshold.
    std::size_t peak = at, end = at;
    for (; end < envelope.size() && envelope[end] >= threshold / 2; ++end)
      if (envelope[end] > envelope[peak]) peak = end;
    const double half = envelope[peak] / 2;
    std::size_t below = peak;
    while (below > 0 && envelope[below] >= half) --below;
    if (envelope[below] < half) {
      const double crossing =
          double(below) + (half - envelope[below]) / (envelope[below + 1] - envelope[below]);
      const double onset = (crossing + centre) / audio.sampleRate;
      if (onsets.empty() || onset - onsets.back() >= sameBurstSeconds) onsets.push_back(onset);
    }
    at = end;
  }
  return onsets;
}

ClickAlignment alignClicks(const DecodedAudio& audio, double microphoneFrequency, double speakersFrequency,
                           double maxOffsetSeconds) {
  const std::vector<double> microphone = burstOnsets(audio, microphoneFrequency);
  const std::vector<double> speakers = burstOnsets(audio, speakersFrequency);
  ClickAlignment alignment;
  std::size_t next = 0;  // the first speakers' burst not yet paired or passed
  for (double onset : microphone) {
    while (next < speakers.size() && speakers[next] < onset - maxOffsetSeconds)
      alignment.speakersOnly.push_back(speakers[next++]);
    if (next == speakers.size() || speakers[next] > onset + maxOffsetSeconds) {
      alignment.microphoneOnly.push_back(onset);
      continue;
    }
    // Of two candidates in reach, the nearer one is this click's copy.
    if (next + 1 < speakers.size() && speakers[next + 1] <= onset + maxOffsetSeconds &&
        std::abs(speakers[next + 1] - onset) < std::abs(speakers[next] - onset))
      alignment.speakersOnly.push_back(speakers[next++]);
    alignment.clicks.push_back({onset, (speakers[next] - onset) * 1000});
    ++next;
  }
  alignment.speakersOnly.insert(alignment.speakersOnly.end(), speakers.begin() + std::ptrdiff_t(next), speakers.end());
  return alignment;
}

}  // namespace velto::test
