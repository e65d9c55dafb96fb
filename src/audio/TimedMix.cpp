#include "audio/TimedMix.h"

#include <algorithm>

namespace velto {

TimedMix::TimedMix(Clock::time_point start) : m_start(start) {}

std::int64_t TimedMix::indexAt(Clock::time_point time) const {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - m_start).count();
  return (micros * 16 + (micros >= 0 ? 500 : -500)) / 1000;  // 16 samples per millisecond, rounded
}

std::size_t TimedMix::addMicrophone(std::span<const float> samples, Clock::time_point capturedEnd,
                                   Clock::time_point arrived, bool timed) {
  return add(m_microphone, m_microphoneDelivered, samples, capturedEnd, arrived, timed);
}

std::size_t TimedMix::addCallAudio(std::span<const float> samples, Clock::time_point capturedEnd,
                                  Clock::time_point arrived, bool timed) {
  return add(m_callAudio, m_callAudioDelivered, samples, capturedEnd, arrived, timed);
}

std::size_t TimedMix::add(SourceAlignment& source, Delivered& delivered, std::span<const float> samples,
                          Clock::time_point capturedEnd, Clock::time_point arrived, bool timed) {
  if (!samples.empty()) delivered = {capturedEnd, arrived, true};
  return source.add(samples, indexAt(capturedEnd), m_head, timed);
}

TimedMix::Clock::time_point TimedMix::writableUntil(Clock::time_point now) const {
  Clock::time_point until = now - delay;
  for (const Delivered& delivered : {m_microphoneDelivered, m_callAudioDelivered})
    if (delivered.any && now - delivered.arrived < longestWait) until = std::min(until, delivered.capturedEnd);
  return std::max(until, now - longestWait);
}

void TimedMix::setMicrophoneCleaner(std::unique_ptr<MicrophoneCleaner> cleaner) { m_cleaner = std::move(cleaner); }

std::span<const float> TimedMix::next(Clock::time_point until, bool last) {
  std::int64_t due = indexAt(until) - m_head;
  if (m_cleaner && !last) due -= due % std::int64_t(MicrophoneCleaner::frameSamples);
  if (due <= 0) return {};
  const std::size_t size = std::min<std::size_t>(std::size_t(due), chunkSamples);
  const std::span<float> out(m_out.data(), size);
  std::fill(out.begin(), out.end(), 0.0f);
  m_microphone.mixInto(out);
  if (m_cleaner) {
    // The microphone alone in `out`, the call audio beside it: the echo goes, then the two are summed.
    const std::span<float> call(m_callOut.data(), size);
    std::fill(call.begin(), call.end(), 0.0f);
    m_callAudio.mixInto(call);
    constexpr std::size_t frame = MicrophoneCleaner::frameSamples;
    for (std::size_t at = 0; at + frame <= size; at += frame) m_cleaner->process(out.subspan(at, frame), call.subspan(at, frame));
    for (std::size_t i = 0; i < size; ++i) out[i] += call[i];
  } else {
    m_callAudio.mixInto(out);
  }
  m_limiter.process(out);
  m_head += std::int64_t(out.size());
  return out;
}

}  // namespace velto
