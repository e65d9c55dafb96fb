#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto {

// One input of the mix (the microphone, the call audio): its samples wait
// here until the file reaches the moment they were captured.
//
// Positions are file sample indices on the mix's clock. Each delivery says
// where its last sample belongs (`endIndex`, from when it was captured). The
// first delivery, and the first after the source ran dry (a stall, a lost
// server), is placed exactly there: silence fills a gap before it, and
// samples whose place the file has already passed are left out. Until the
// file takes the first of that audio, each later delivery places it again by
// its own time, so a rough first time (the server's timing not in yet) costs
// nothing. After that
// the samples follow one another (a delivery that begins 0.25 s or more after
// the last one ended follows a loss: silence fills the gap at once), and the
// source's clock may drift from the mix's. A shorter loss (the server dropped
// a few hundredths while the reader was held up) shows where deliveries carry
// their capture times: two deliveries in a row begin 20 ms or more beyond
// the furthest the deliveries had lately reached; silence then goes where the
// audio went missing, so what follows stays where it was captured. One delivery out of step, or
// times that wander back for a while and return, are the server's timing,
// not a loss, and are left alone.
//
// A delivery is never early, but often late: it waits for the server to send
// it and for the reader to wake. So over a window of deliveries (four
// seconds) the least late one, the one that landed furthest after where its
// time says it belongs, shows where the source stands. Where it stands in
// windows two to four (the median of the three; the first sees the stream
// settling in) is its own: one source's least late delivery is later than
// another's by more than a drifting clock moves in an hour (so the least late
// deliveries cannot say where a source belongs, only how it moves). After that, how far the median
// of the last three windows has moved from there is taken back by single
// samples spread over the next window: left out or repeated where the signal
// changes least, at most 200 in a million (no audible step, no audible change
// of pitch). A move of 15 ms or more is no clock drifting but audio lost or
// gained that the times took in too gradually to show as a loss (PipeWire
// under load drops a quantum, and its timing takes that in over some
// seconds): it is taken back at up to 1000 in a million, until it is within
// 5 ms, so that such losses do not add up.
class SourceAlignment {
 public:
  static constexpr std::int64_t windowSamples = 64000;  // four seconds at 16 kHz
  static constexpr int settlingWindows = 1;              // the stream settling in: not measured
  static constexpr int standingWindows = 3;              // where the source stands: their median
  static constexpr std::int64_t deadbandSamples = 80;   // 5 ms: nothing to correct
  static constexpr std::int64_t gapSamples = 4000;      // a delivery this far after the last one: audio was lost
  static constexpr std::int64_t lossSamples = 320;      // 20 ms: two timed deliveries this far on: audio was lost
  static constexpr std::int64_t levelLetGo = 1000;      // the gaps' level sinks 1 sample per 1000 delivered (16 a second)
  // At most 200 ppm, twice what clocks drift: what moves faster is the
  // server's timing wandering, not the source's clock.
  static constexpr std::int64_t minSpacingSamples = 5000;
  // A move this far (15 ms) is audio lost or gained: taken back at up to
  // 1000 ppm (still no audible change of pitch) until within the deadband.
  static constexpr std::int64_t stepSamples = 240;
  static constexpr std::int64_t stepSpacingSamples = 1000;
  static constexpr std::size_t searchSamples = 64;      // where to look for a quiet place to adjust

  // `capacity`: the most samples it holds; beyond it the oldest are dropped.
  explicit SourceAlignment(std::size_t capacity);

  // Adds a delivery whose last sample belongs just before `endIndex`, while
  // the file has reached `head`. `timed`: `endIndex` comes from when the
  // audio was captured, not from when it arrived. Returns how many samples
  // were dropped because the source delivered far more than the file takes
  // (0 normally).
  std::size_t add(std::span<const float> samples, std::int64_t endIndex, std::int64_t head, bool timed = true);
  // Adds this source's samples for the next `out.size()` file samples to
  // `out`; silence where it has none.
  void mixInto(std::span<float> out);

  std::size_t buffered() const { return m_end - m_begin; }
  // Samples left out (negative) or repeated (positive) so far to follow the clock.
  std::int64_t adjusted() const { return m_adjusted; }

 private:
  void push(std::span<const float> samples);
  void placeAgain(std::int64_t start, std::int64_t head);
  void skip(std::size_t count);  // the oldest waiting samples go
  void pushSilence(std::size_t count);
  void insertSilence(std::size_t beforeLast, std::size_t count);  // before the last `beforeLast` waiting samples
  void followShortLoss(std::int64_t gap, std::size_t count, bool timed);
  void forgetSteps() { m_gapKnown = false; m_stepSamples = 0; }
  void makeRoom(std::size_t count);
  void measure(std::int64_t error, std::int64_t endIndex);
  std::size_t quietestPlace(std::size_t limit) const;
  float at(std::size_t i) const { return m_samples[m_begin + i]; }

  std::vector<float> m_samples;  // [m_begin, m_end) waits; allocated once
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  bool m_placed = false;
  std::size_t m_silenceAhead = 0;  // silence waiting before the placed audio
  bool m_audioMixed = false;       // the file has taken some of it
  float m_last = 0;  // the last sample this source gave the file

  // The current window's least late delivery.
  std::int64_t m_windowMost = 0;
  bool m_windowEmpty = true;
  std::int64_t m_windowStart = 0;
  int m_windowsSeen = 0;  // since the source was placed
  std::int64_t m_standing = 0;      // where the source stands, once measured
  std::array<std::int64_t, 3> m_recent{};  // the last windows' measures
  int m_recentCount = 0;

  // How far after the samples before them timed deliveries have lately
  // begun, and a step beyond it that waits for the next delivery to confirm it.
  bool m_gapKnown = false;
  std::int64_t m_gapLevel = 0;
  std::int64_t m_stepSize = 0;
  std::size_t m_stepSamples = 0;  // the stepped delivery's samples (0: no step waits)

  std::int64_t m_correction = 0;  // samples still to repeat (+) or leave out (-)
  bool m_takingStepBack = false;  // an offset beyond stepSamples is being taken back
  std::int64_t m_spacing = windowSamples;
  std::int64_t m_untilCorrection = 0;
  std::int64_t m_adjusted = 0;
};

}  // namespace velto
