#pragma once

#include "audio/SourceAlignment.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <limits>
#include <span>
#include <vector>

namespace velto {

// The mix of a recording, driven by the clock: the file holds one sample per
// 1/16000 s from the start, whatever the sources deliver, so it is as long
// as the time recorded. Each source's samples go where the moment they were
// captured belongs (SourceAlignment); a source that delivers nothing (a
// stall, a lost device or server) is silence there. The pieces come out with
// their two sides apart, for the MixDown to sum. Not thread-safe: its owner
// serialises the calls.
class TimedMix {
 public:
  using Clock = std::chrono::steady_clock;
  // How far the file stays behind the clock, so that a delivery that arrives
  // late (a source hands over its audio every 0.1 s, the server's loop wakes
  // every 0.1 s) still finds its place unwritten.
  static constexpr std::chrono::milliseconds delay{500};
  // How long the file waits further for a source whose audio is later still
  // (the server or the reader held up under load): what arrives within it
  // still finds its place. A source that has delivered nothing for that
  // long is waited for no more.
  static constexpr std::chrono::milliseconds longestWait{2000};
  static constexpr std::size_t chunkSamples = 16000;
  static constexpr std::size_t sourceCapacity = 8 * 16000;

  explicit TimedMix(Clock::time_point start);

  // `capturedEnd`: when the moment just after the delivery's last sample was
  // captured; `timed` false when it is only when the delivery arrived.
  // Return how many samples had to be dropped (far more than the file takes).
  // `arrived`: when it was handed over.
  std::size_t addMicrophone(std::span<const float> samples, Clock::time_point capturedEnd, Clock::time_point arrived,
                            bool timed = true);
  std::size_t addCallAudio(std::span<const float> samples, Clock::time_point capturedEnd, Clock::time_point arrived,
                           bool timed = true);

  // How far the file may be written at `now`: `delay` behind it, or further
  // back while a source still delivering has not yet delivered up to there,
  // but never more than longestWait behind.
  Clock::time_point writableUntil(Clock::time_point now) const;

  // The same moments of the file from each side, as long as each other.
  struct Piece {
    std::span<const float> microphone;
    std::span<const float> callAudio;
    std::size_t size() const { return microphone.size(); }
    bool empty() const { return microphone.empty(); }
  };
  // The next piece of the file up to `until` (at most chunkSamples; empty
  // once the file has reached it), a whole number of `frameSamples` unless
  // it is the `last`; paused moments are passed over, never in a piece. Its spans live until the next call; the sources'
  // deliveries never touch them.
  Piece take(Clock::time_point until, std::size_t frameSamples = 1, bool last = false);

  // A pause: what the two sides captured from `at` on is left out of the
  // file until resume(), the same moments from each, so they stay aligned
  // across it. The sources keep delivering meanwhile and the file's clock
  // goes on; the pause just never reaches the file. Both snap to
  // `pauseGrainSamples`, so the pieces around a pause stay whole frames.
  void pause(Clock::time_point at);
  void resume(Clock::time_point at);
  bool isPaused() const { return !m_pauses.empty() && m_pauses.back().end == openEnd; }
  // Samples left out of the file by pauses so far.
  std::int64_t leftOut() const { return m_leftOut; }
  static constexpr std::int64_t pauseGrainSamples = 160;  // 10 ms

  std::int64_t indexAt(Clock::time_point time) const;
  std::int64_t written() const { return m_head; }
  const SourceAlignment& microphone() const { return m_microphone; }
  const SourceAlignment& callAudio() const { return m_callAudio; }

 private:
  Clock::time_point m_start;
  std::int64_t m_head = 0;
  // Where a source's latest delivery ended, and when it arrived.
  struct Delivered {
    Clock::time_point capturedEnd{};
    Clock::time_point arrived{};
    bool any = false;
  };
  std::size_t add(SourceAlignment& source, Delivered& delivered, std::span<const float> samples,
                  Clock::time_point capturedEnd, Clock::time_point arrived, bool timed);

  // Leaves the file's next `count` samples of both sides out.
  void leaveOut(std::int64_t count);
  // Passes over the pauses the file has reached, up to `end`.
  void leaveOutPausesUntil(std::int64_t end);
  std::int64_t grainAt(Clock::time_point time) const;

  static constexpr std::int64_t openEnd = std::numeric_limits<std::int64_t>::max();
  struct Pause {
    std::int64_t begin;
    std::int64_t end = openEnd;  // until resumed
  };
  std::deque<Pause> m_pauses;  // not yet passed, in order
  std::int64_t m_leftOut = 0;

  SourceAlignment m_microphone{sourceCapacity};
  SourceAlignment m_callAudio{sourceCapacity};
  Delivered m_microphoneDelivered;
  Delivered m_callAudioDelivered;
  std::vector<float> m_microphoneOut = std::vector<float>(chunkSamples);
  std::vector<float> m_callAudioOut = std::vector<float>(chunkSamples);
};

}  // namespace velto
