/*
 * Turns clock times into file sample indices and drives both SourceAlignment inputs over one
 * shared write position, m_head, which only moves forward. Deliveries go to their source by
 * capture time, and each side's latest capture end and arrival are recorded for writableUntil().
 * take() first passes over any pause the head has reached, then cuts the next piece, so both sides
 * always advance by the same number of samples. pause() and resume() queue grain-aligned spans, in
 * order, that leaveOutPausesUntil() later consumes.
 */
#include "audio/TimedMix.h"

#include <algorithm>

namespace velto {

TimedMix::TimedMix(Clock::time_point start) : m_start(start) {}

std::int64_t TimedMix::indexAt(Clock::time_point time) const {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - m_start).count();
  // Rounds half away from zero: 1531 µs gives (24496 + 500) / 1000 = 24, 1532 µs gives 25012 /
  // 1000 = 25, and -1532 µs gives -25.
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
  // An empty delivery leaves the record as it was, so it does not count as the source still
  // delivering.
  if (!samples.empty()) delivered = {capturedEnd, arrived, true};
  return source.add(samples, indexAt(capturedEnd), m_head, timed);
}

TimedMix::Clock::time_point TimedMix::writableUntil(Clock::time_point now) const {
  Clock::time_point until = now - delay;
  for (const Delivered& delivered : {m_microphoneDelivered, m_callAudioDelivered})
    if (delivered.any && now - delivered.arrived < longestWait) until = std::min(until, delivered.capturedEnd);
  return std::max(until, now - longestWait);
}

std::int64_t TimedMix::grainAt(Clock::time_point time) const {
  const std::int64_t index = std::max(indexAt(time), m_head);
  // Snaps down to a multiple of 160 and never before what is already written: index 1234 gives
  // 1120.
  return index - index % pauseGrainSamples;
}

void TimedMix::pause(Clock::time_point at) {
  if (isPaused()) return;
  // Begins no earlier than the last pause's end, so the queue stays in order and its spans never
  // overlap.
  m_pauses.push_back({std::max(grainAt(at), m_pauses.empty() ? 0 : m_pauses.back().end)});
}

void TimedMix::resume(Clock::time_point at) {
  if (!isPaused()) return;
  Pause& pause = m_pauses.back();
  pause.end = std::max(grainAt(at), pause.begin);
  if (pause.end == pause.begin) m_pauses.pop_back();  // shorter than a grain: nothing to leave out
}

void TimedMix::leaveOut(std::int64_t count) {
  while (count > 0) {
    const std::size_t size = std::min<std::size_t>(std::size_t(count), chunkSamples);
    for (SourceAlignment* source : {&m_microphone, &m_callAudio}) {
      // One scratch buffer serves both sides, since what they give here is thrown away.
      std::fill_n(m_microphoneOut.data(), size, 0.0f);
      source->mixInto({m_microphoneOut.data(), size});  // taken as if written, so each source keeps its place
    }
    m_head += std::int64_t(size);
    m_leftOut += std::int64_t(size);
    count -= std::int64_t(size);
  }
}

void TimedMix::leaveOutPausesUntil(std::int64_t end) {
  while (!m_pauses.empty() && m_head >= m_pauses.front().begin) {
    const Pause pause = m_pauses.front();
    // While the pause is still open its end is openEnd, so only up to `end` is left out; an `end`
    // behind the head leaves nothing out.
    leaveOut(std::min(pause.end, end) - m_head);
    if (m_head < pause.end) return;  // paused still, or until a later `end`
    m_pauses.pop_front();
  }
}

TimedMix::Piece TimedMix::take(Clock::time_point until, std::size_t frameSamples, bool last) {
  const std::int64_t end = indexAt(until);
  leaveOutPausesUntil(end);
  std::int64_t due = end - m_head;
  if (!m_pauses.empty()) due = std::min(due, m_pauses.front().begin - m_head);
  // Example: 1000 samples due with 320-sample frames take 960; the other 40 wait for a later call.
  if (!last && frameSamples > 1) due -= due % std::int64_t(frameSamples);
  if (due <= 0) return {};
  const std::size_t size = std::min<std::size_t>(std::size_t(due), chunkSamples);
  const Piece piece{{m_microphoneOut.data(), size}, {m_callAudioOut.data(), size}};
  for (auto [source, out] : {std::pair{&m_microphone, m_microphoneOut.data()}, std::pair{&m_callAudio, m_callAudioOut.data()}}) {
    std::fill_n(out, size, 0.0f);
    source->mixInto({out, size});
  }
  m_head += std::int64_t(size);
  return piece;
}

}  // namespace velto
