/*
 * Builds each written piece in a reused buffer: it copies the microphone, cleans it frame by frame
 * against the call audio when there is a cleaner, adds the call audio and limits the sum.
 */
#include "audio/MixDown.h"

#include <algorithm>

namespace velto {

MixDown::MixDown(std::unique_ptr<MicrophoneCleaner> cleaner) : m_cleaner(std::move(cleaner)) {}

// Without a cleaner nothing needs whole frames, so pieces of any length go.
std::size_t MixDown::frameSamples() const { return m_cleaner ? MicrophoneCleaner::frameSamples : 1; }

std::span<const float> MixDown::sum(std::span<const float> microphone, std::span<const float> callAudio) {
  // With unequal lengths, the longer side's extra samples are ignored.
  const std::size_t size = std::min(microphone.size(), callAudio.size());
  // The buffer only grows, and the returned span points into it, which is why it lasts only until
  // the next call.
  if (m_out.size() < size) m_out.resize(size);
  const std::span<float> out(m_out.data(), size);
  std::copy_n(microphone.begin(), size, out.begin());
  if (m_cleaner) {
    // A last piece shorter than a frame goes in as captured.
    constexpr std::size_t frame = MicrophoneCleaner::frameSamples;
    // For 500 samples, the frames at 0, 160 and 320 are cleaned and the last 20 stay as captured.
    for (std::size_t at = 0; at + frame <= size; at += frame)
      m_cleaner->process(out.subspan(at, frame), callAudio.subspan(at, frame));
  }
  for (std::size_t i = 0; i < size; ++i) out[i] += callAudio[i];
  // The limiter comes after the sum, which is what can exceed full scale.
  m_limiter.process(out);
  return out;
}

void MixDown::restartCleaner() {
  if (m_cleaner) m_cleaner->restart();
}

}  // namespace velto
