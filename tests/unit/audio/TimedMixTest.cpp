// The clock-driven mix over simulated time: sources whose clocks drift from
// the mix's, stall, deliver late or vanish still land where their audio was
// captured, and the file is as long as the time recorded.
#include "audio/TimedMix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace velto {
namespace {

using Clock = TimedMix::Clock;
using Seconds = std::chrono::duration<double>;

const Clock::time_point start = Clock::time_point(std::chrono::hours(1000));

Clock::time_point at(double seconds) {
  return start + std::chrono::duration_cast<Clock::duration>(Seconds(seconds));
}

// A source with a clock of its own: it captures 16000·(1 + ppm/10⁶) samples
// per second of the mix's clock and hands them over `bufferSamples` at a time.
struct SimulatedSource {
  double ppm = 0;
  std::size_t bufferSamples = 1600;
  std::function<float(double seconds, double previous)> signal;  // from the true capture times of a sample and the one before
  double startsAt = 0;              // no audio before
  double lostFrom = -1, lostUntil = -1;  // audio captured then never arrives
  double lostEvery = 0;                  // and again this often (0: once)
  double lossSeenOver = 0;               // the times take a loss in over this long, not at once (PipeWire's do)
  double heldFrom = -1, heldUntil = -1;  // audio captured then arrives at heldUntil
  double roughUntil = -1, roughBy = 0;   // buffers captured before roughUntil are stamped roughBy late
  double offFrom = -1, offUntil = -1, offBy = 0;  // buffers ending in (offFrom, offUntil] are stamped offBy late

  double rate() const { return 16000.0 * (1 + ppm * 1e-6); }
};

// A simulated source running.
struct SourceRun {
  const SimulatedSource& source;
  std::int64_t produced = 0;
  std::vector<float> buffer{};
  std::vector<std::pair<double, double>> losses{};  // when each loss ended, how long it was
  bool lossGoesOn = false;                          // the last buffer was lost too

  bool lost(double end) const {
    if (end <= source.lostFrom) return false;
    double from = source.lostFrom;
    if (source.lostEvery > 0) from += std::floor((end - source.lostFrom) / source.lostEvery) * source.lostEvery;
    return end > from && end <= from + (source.lostUntil - source.lostFrom);
  }

  // When a delivery ending at `end` says it ends: losses the times have not
  // yet taken in pull it early.
  double stamped(double end) const {
    double stamp = end;
    if (source.lossSeenOver > 0)
      for (const auto& [endedAt, seconds] : losses) stamp -= seconds * std::max(0.0, 1 - (end - endedAt) / source.lossSeenOver);
    return stamp;
  }

  // Hands over every buffer due by `now`.
  void deliverUntil(double now, const std::function<void(std::span<const float>, Clock::time_point)>& add) {
    const std::size_t bufferSamples = source.bufferSamples;
    const double startsAt = source.startsAt;
    const double rate = source.rate();
    for (;;) {
      const double end = double(produced + std::int64_t(bufferSamples)) / rate;
      if (end > now) return;
      if (end > source.heldFrom && end <= source.heldUntil && now < source.heldUntil) return;  // held back, in order
      buffer.resize(bufferSamples);
      for (std::size_t i = 0; i < bufferSamples; ++i) {
        const double t = double(produced + std::int64_t(i)) / rate;
        buffer[i] = t < startsAt ? 0.0f : source.signal(t, double(produced + std::int64_t(i) - 1) / rate);
      }
      produced += std::int64_t(bufferSamples);
      if (end <= startsAt) continue;
      const bool lostNow = lost(end);
      if (lostNow && !lossGoesOn) losses.emplace_back(end, 0.0);
      lossGoesOn = lostNow;
      if (lostNow) {
        losses.back() = {end, losses.back().second + double(bufferSamples) / rate};
        continue;
      }
      const bool off = end > source.offFrom && end <= source.offUntil;
      add(buffer, at(end <= source.roughUntil ? end + source.roughBy : off ? end + source.offBy : stamped(end)));
    }
  }
};

// A click (one sample) at every whole second, shifted by `phase`.
std::function<float(double, double)> clicks(float height, double phase) {
  return [height, phase](double t, double previous) {
    return std::floor(t - phase) != std::floor(previous - phase) ? height : 0.0f;
  };
}

std::function<float(double, double)> sine(double frequency, float amplitude) {
  return [frequency, amplitude](double t, double) { return amplitude * float(std::sin(2 * std::numbers::pi * frequency * t)); };
}

struct Pause {
  double from, until;
};

// Runs a mix of the two sources for `seconds`, in steps of 0.1 s, then
// stops; every piece of the file goes to `look` as it is written, with its
// place in the file. Returns the samples in the file.
std::int64_t runMix(const SimulatedSource& microphoneSource, const SimulatedSource& callSource, double seconds,
                    const std::function<void(std::int64_t index, std::span<const float>)>& look,
                    const std::vector<Pause>& pauses = {}) {
  TimedMix mix(start);
  SourceRun microphone{microphoneSource}, callAudio{callSource};
  auto writeUntil = [&](Clock::time_point until, bool last = false) {
    for (auto piece = mix.take(until, 160, last); !piece.empty(); piece = mix.take(until, 160, last)) {
      std::vector<float> sum(piece.size());
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = piece.microphone[i] + piece.callAudio[i];
      look(mix.written() - mix.leftOut() - std::int64_t(sum.size()), sum);
    }
  };
  for (int step = 1; step <= int(seconds * 10); ++step) {
    const double now = step / 10.0;
    for (const Pause& pause : pauses) {
      if (std::abs(pause.from - now) < 0.01) mix.pause(at(pause.from));
      if (std::abs(pause.until - now) < 0.01) mix.resume(at(pause.until));
    }
    microphone.deliverUntil(now, [&](auto samples, auto end) { mix.addMicrophone(samples, end, at(now)); });
    callAudio.deliverUntil(now, [&](auto samples, auto end) { mix.addCallAudio(samples, end, at(now)); });
    writeUntil(mix.writableUntil(at(now)));
  }
  writeUntil(at(seconds), true);
  return mix.written() - mix.leftOut();
}

// Where the clicks of each source landed, against where they belong.
struct ClickReport {
  int microphoneClicks = 0, callClicks = 0;
  double worstMs = 0;
  double worstSettledMs = 0;  // from `settledFrom` on
};

ClickReport findClicks(const SimulatedSource& microphone, const SimulatedSource& callAudio, double seconds,
                       double settledFrom = 0) {
  ClickReport report;
  runMix(microphone, callAudio, seconds, [&](std::int64_t index, std::span<const float> piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == 0.0f) continue;
      const double t = double(index + std::int64_t(i)) / 16000;
      const bool isMicrophone = piece[i] == 0.5f;
      const double belongs = isMicrophone ? std::round(t) : std::round(t - 0.5) + 0.5;
      const double offMs = std::abs(t - belongs) * 1000;
      report.worstMs = std::max(report.worstMs, offMs);
      if (t >= settledFrom) report.worstSettledMs = std::max(report.worstSettledMs, offMs);
      (isMicrophone ? report.microphoneClicks : report.callClicks)++;
    }
  });
  return report;
}

TEST(TimedMix, SourcesWhoseClocksDriftStayInPlaceForTwoHours) {
  const double seconds = 2 * 3600;
  SimulatedSource microphone{.ppm = +100, .bufferSamples = 1365, .signal = clicks(0.5f, 0)};
  SimulatedSource callAudio{.ppm = -100, .bufferSamples = 1600, .signal = clicks(0.25f, 0.5)};
  const ClickReport report = findClicks(microphone, callAudio, seconds);
  RecordProperty("worst_offset_ms", std::to_string(report.worstMs));
  EXPECT_LE(report.worstMs, 40.0);
  EXPECT_GE(report.microphoneClicks, int(seconds) - 1) << "every click is in the file";
  EXPECT_GE(report.callClicks, int(seconds) - 1);
}

// Under load PipeWire now and then drops a quantum of one side, and its
// times take the loss in over some seconds, too gradually to show as a loss:
// each is taken back long before the next, so they do not add up.
TEST(TimedMix, QuantaDroppedNowAndThenDoNotAddUp) {
  SimulatedSource microphone{.bufferSamples = 320, .signal = clicks(0.5f, 0), .lostFrom = 10.31, .lostUntil = 10.33,
                             .lostEvery = 50, .lossSeenOver = 15};
  SimulatedSource callAudio{.ppm = -100, .signal = clicks(0.25f, 0.5)};
  const ClickReport report = findClicks(microphone, callAudio, 160, 155);
  RecordProperty("worst_offset_ms", std::to_string(report.worstMs));
  RecordProperty("settled_offset_ms", std::to_string(report.worstSettledMs));
  EXPECT_LE(report.worstMs, 40.0);
  EXPECT_LE(report.worstSettledMs, 8.0) << "the last loss, 45 s before, was not taken back";
  EXPECT_GE(report.microphoneClicks, 159);
}

TEST(TimedMix, TheFileIsAsLongAsTheTimeRecordedWhateverTheSourcesDeliver) {
  SimulatedSource microphone{.ppm = +100, .signal = clicks(0.5f, 0), .lostFrom = 2, .lostUntil = 5};
  SimulatedSource callAudio{.ppm = -100, .signal = clicks(0.25f, 0.5), .startsAt = 1.3};
  EXPECT_EQ(runMix(microphone, callAudio, 10.25, [](auto, auto) {}), 164000);
}

// A pause leaves the same moments of both sides out of the file: the file is
// the time recorded without the pauses, nothing captured while paused is in
// it, and the two sides stay where they were against each other, also with
// clocks that drift and a stop while paused.
TEST(TimedMix, PausesLeaveTheSameMomentsOfBothSidesOut) {
  const SimulatedSource microphone{.ppm = +100, .signal = clicks(0.5f, 0)};
  const SimulatedSource callAudio{.ppm = -100, .signal = clicks(0.25f, 0.5)};
  struct Case {
    const char* name;
    std::vector<Pause> pauses;
    double seconds;
    double fileSeconds;
  };
  const Case cases[] = {
      {"one pause", {{3.2, 6.2}}, 10, 7},
      {"two pauses, one shorter than the file's delay", {{2.2, 2.6}, {4.2, 8.2}}, 12, 7.6},
      {"stopped while paused", {{3.2, 20}}, 6, 3.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When what is at `fileSeconds` in the file was captured: later by every pause before it.
    const auto captured = [&](double fileSeconds) {
      for (const Pause& pause : c.pauses)
        if (fileSeconds >= pause.from) fileSeconds += pause.until - pause.from;
      return fileSeconds;
    };
    const auto paused = [&](double t) {
      return std::ranges::any_of(c.pauses, [t](const Pause& pause) { return t >= pause.from && t < pause.until; });
    };
    int microphoneClicks = 0, callClicks = 0;
    double worstMs = 0;
    const std::int64_t samples = runMix(
        microphone, callAudio, c.seconds,
        [&](std::int64_t index, std::span<const float> piece) {
          for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == 0.0f) continue;
            const double t = captured(double(index + std::int64_t(i)) / 16000);
            const bool isMicrophone = piece[i] == 0.5f;
            const double belongs = isMicrophone ? std::round(t) : std::round(t - 0.5) + 0.5;
            worstMs = std::max(worstMs, std::abs(t - belongs) * 1000);
            (isMicrophone ? microphoneClicks : callClicks)++;
          }
        },
        c.pauses);
    EXPECT_NEAR(double(samples) / 16000, c.fileSeconds, 0.011);
    int expectedMicrophone = 0, expectedCall = 0;
    for (double t = 1; t < c.seconds; ++t) expectedMicrophone += !paused(t);
    for (double t = 0.5; t < c.seconds - 0.1; ++t) expectedCall += !paused(t);
    EXPECT_EQ(microphoneClicks, expectedMicrophone);
    EXPECT_EQ(callClicks, expectedCall);
    EXPECT_LE(worstMs, 5.0) << "a side moved against the other across a pause";
  }
}

// Correcting the drift, or taking back a loss the times took in slowly,
// leaves a sample out or repeats one where the signal changes least: no step
// between samples grows beyond the signal's own.
TEST(TimedMix, FollowingTheClockAddsNoAudibleSteps) {
  const auto tone = sine(450, 0.3f);
  const SimulatedSource sources[] = {
      {.ppm = +100, .bufferSamples = 1365, .signal = tone},
      {.ppm = -100, .bufferSamples = 1365, .signal = tone},
      // 20 ms lost, nine whole periods: the loss itself leaves no step.
      {.bufferSamples = 320, .signal = tone, .lostFrom = 100.01, .lostUntil = 100.03, .lossSeenOver = 15},
  };
  const SimulatedSource silent{.signal = [](double, double) { return 0.0f; }};
  const float ownStep = 0.3f * float(2 * std::numbers::pi * 450 / 16000);
  for (const SimulatedSource& microphone : sources) {
    float worstStep = 0, last = 0;
    bool started = false;
    runMix(microphone, silent, 600, [&](std::int64_t index, std::span<const float> piece) {
      if (index >= 599 * 16000) return;  // the end: what was captured after the last delivery is silence
      for (float sample : piece) {
        if (started) worstStep = std::max(worstStep, std::abs(sample - last));
        started = started || sample != 0.0f;
        last = sample;
      }
    });
    EXPECT_LE(worstStep, ownStep * 1.001f) << microphone.ppm << " ppm, lost at " << microphone.lostFrom;
  }
}

struct StallCase {
  const char* name;
  SimulatedSource microphone;
  SimulatedSource callAudio;
  std::vector<double> lostMicrophoneClicks;  // captured while lost
  std::vector<double> lostCallClicks;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class Stalls : public testing::TestWithParam<StallCase> {};

TEST_P(Stalls, EverySourceStaysInPlaceAndOnlyLostAudioIsMissing) {
  const StallCase& c = GetParam();
  const double seconds = 30;
  std::vector<double> micFound, callFound;
  runMix(c.microphone, c.callAudio, seconds, [&](std::int64_t index, std::span<const float> piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == 0.0f) continue;
      const double t = double(index + std::int64_t(i)) / 16000;
      (piece[i] == 0.5f ? micFound : callFound).push_back(t);
    }
  });
  auto check = [&](const std::vector<double>& found, double phase, const std::vector<double>& lost, const char* side) {
    std::vector<double> expected;
    for (double t = phase; t < seconds - 0.01; t += 1)
      if (t >= 0 && std::find(lost.begin(), lost.end(), t) == lost.end()) expected.push_back(t);
    std::string foundText;
    for (double t : found) foundText += std::to_string(t) + " ";
    ASSERT_EQ(found.size(), expected.size()) << side << ": " << foundText;
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], expected[i], 0.040) << side << " click " << i;
  };
  check(micFound, 0, c.lostMicrophoneClicks, "microphone");
  check(callFound, 0.5, c.lostCallClicks, "call audio");
}

INSTANTIATE_TEST_SUITE_P(
    TimedMix, Stalls,
    testing::Values(
        StallCase{"microphoneStallsAndItsAudioIsLost",
                  {.signal = clicks(0.5f, 0), .lostFrom = 3.15, .lostUntil = 4.85}, {.signal = clicks(0.25f, 0.5)}, {4}, {}},
        StallCase{"microphoneDeliversLateInABurst",
                  {.signal = clicks(0.5f, 0), .heldFrom = 3.0, .heldUntil = 3.4}, {.signal = clicks(0.25f, 0.5)}, {}, {}},
        // Held up longer than the delay: the file waits for it, up to two
        // seconds; what comes later than that finds its place written.
        StallCase{"microphoneStallsLongerThanTheDelay",
                  {.signal = clicks(0.5f, 0), .heldFrom = 5.2, .heldUntil = 6.8}, {.signal = clicks(0.25f, 0.5)}, {}, {}},
        StallCase{"microphoneStallsLongerThanTheFileWaits",
                  {.signal = clicks(0.5f, 0), .heldFrom = 5.2, .heldUntil = 7.8}, {.signal = clicks(0.25f, 0.5)}, {6, 7}, {}},
        StallCase{"theServerIsGoneForThreeSeconds",
                  {.signal = clicks(0.5f, 0), .lostFrom = 10.15, .lostUntil = 13.05},
                  {.signal = clicks(0.25f, 0.5), .lostFrom = 10.15, .lostUntil = 13.05}, {11, 12}, {10.5, 11.5, 12.5}},
        // The server dropped a tenth of a second of the call audio (its
        // buffer overran while the reader was held up): what follows it
        // stays where it was captured, not a tenth early.
        StallCase{"callAudioLosesATenthOfASecond",
                  {.signal = clicks(0.5f, 0)}, {.signal = clicks(0.25f, 0.5), .lostFrom = 7.45, .lostUntil = 7.55}, {}, {}},
        StallCase{"microphoneLosesAFewHundredths",
                  {.bufferSamples = 480, .signal = clicks(0.5f, 0), .lostFrom = 9.96, .lostUntil = 10.03},
                  {.signal = clicks(0.25f, 0.5)}, {10}, {}},
        // The server's timing is off, none of the audio lost: for one
        // delivery, or early for a few seconds and back.
        StallCase{"oneCallAudioTimeIsLate",
                  {.signal = clicks(0.5f, 0)}, {.signal = clicks(0.25f, 0.5), .offFrom = 6.0, .offUntil = 6.1, .offBy = 0.06},
                  {}, {}},
        StallCase{"callAudioTimesRunEarlyForFourSeconds",
                  {.signal = clicks(0.5f, 0)}, {.signal = clicks(0.25f, 0.5), .offFrom = 8, .offUntil = 12, .offBy = -0.05},
                  {}, {}},
        StallCase{"callAudioStartsLate", {.signal = clicks(0.5f, 0)}, {.signal = clicks(0.25f, 0.5), .startsAt = 2.2}, {},
                  {0.5, 1.5}},
        // The first times arrive before the server's timing does: rough.
        StallCase{"theFirstTimesAreRough",
                  {.signal = clicks(0.5f, 0), .startsAt = 0.95, .roughUntil = 1.25, .roughBy = 0.06},
                  {.signal = clicks(0.25f, 0.5), .startsAt = 0.45, .roughUntil = 0.75, .roughBy = -0.06}, {0}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velto
