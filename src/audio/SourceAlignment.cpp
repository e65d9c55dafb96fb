#include "audio/SourceAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace velto {

SourceAlignment::SourceAlignment(std::size_t capacity) : m_samples(std::max<std::size_t>(capacity, 2)) {}

std::size_t SourceAlignment::add(std::span<const float> samples, std::int64_t endIndex, std::int64_t head,
                                 bool timed) {
  if (samples.empty()) return 0;
  const auto count = std::int64_t(samples.size());
  if (!m_placed) {
    // Nothing waits here (the first delivery, or the source ran dry): put it
    // where it belongs.
    m_begin = m_end = 0;
    const std::int64_t start = endIndex - count;
    if (start > head) pushSilence(std::size_t(std::min<std::int64_t>(start - head, std::int64_t(m_samples.size()))));
    else if (start < head) samples = samples.subspan(std::size_t(std::min(count, head - start)));
    if (samples.empty()) return 0;  // all of it belongs where the file has been: the next one is placed
    push(samples);
    m_silenceAhead = buffered() - samples.size();
    m_audioMixed = false;
    m_placed = true;
    m_correction = 0;
    m_takingStepBack = false;
    m_windowEmpty = true;
    m_windowStart = endIndex;
    m_windowsSeen = 0;
    m_recentCount = 0;
    forgetSteps();
    return 0;
  }
  // Until the file reaches the audio, each delivery may place it better
  // (the first ones' times can be rough while the server's timing comes in);
  // one that far after it follows lost audio instead.
  if (!m_audioMixed) {
    const std::int64_t start = endIndex - count - std::int64_t(buffered() - m_silenceAhead);
    if (std::abs(start - (head + std::int64_t(m_silenceAhead))) < gapSamples) placeAgain(start, head);
  }
  const std::int64_t gap = (endIndex - count) - (head + std::int64_t(buffered()));
  if (gap >= gapSamples) {
    pushSilence(std::size_t(std::min<std::int64_t>(gap, std::int64_t(m_samples.size()))));
    forgetSteps();
  } else {
    followShortLoss(gap, samples.size(), timed);
  }
  const std::size_t before = buffered() + samples.size();
  push(samples);
  const std::size_t dropped = before - buffered();
  measure(head + std::int64_t(buffered()) - endIndex, endIndex);
  return dropped;
}

// `gap`: how far after the samples before it this delivery begins by its
// time. Against the furthest the gaps have lately reached (let go of slowly,
// faster than a clock drifts), a timing that wanders back and returns is no
// step; one that goes beyond it in two deliveries running follows a loss.
void SourceAlignment::followShortLoss(std::int64_t gap, std::size_t count, bool timed) {
  if (!timed || !m_audioMixed) {
    forgetSteps();
    return;
  }
  if (!m_gapKnown) {
    m_gapKnown = true;
    m_gapLevel = gap;
    return;
  }
  m_gapLevel -= std::int64_t(count) / levelLetGo;
  const std::int64_t ahead = gap - m_gapLevel;
  if (m_stepSamples == 0) {
    if (ahead >= lossSamples) {
      m_stepSize = ahead;
      m_stepSamples = count;  // the next delivery tells
    } else {
      m_gapLevel = std::max(m_gapLevel, gap);
    }
    return;
  }
  const std::int64_t lost = std::min({m_stepSize, ahead, gapSamples});
  const std::size_t stepped = m_stepSamples;
  m_stepSamples = 0;
  if (lost < lossSamples) {  // the one before was the timing
    m_gapLevel = std::max(m_gapLevel, gap);
    return;
  }
  insertSilence(stepped, std::size_t(lost));
  m_gapLevel = std::max(m_gapLevel, gap - lost);
}

// Lays the waiting audio out again to begin at `start`: after silence from
// the file's head, or cut at the head when it belongs before it (what was cut
// stays cut: a later, earlier start moves the rest up to the head).
void SourceAlignment::placeAgain(std::int64_t start, std::int64_t head) {
  const std::size_t audio = buffered() - m_silenceAhead;
  const std::int64_t silence = std::clamp<std::int64_t>(start - head, 0, std::int64_t(m_samples.size() - audio));
  const std::size_t late = std::size_t(std::clamp<std::int64_t>(head - start, 0, std::int64_t(audio)));
  std::memmove(m_samples.data() + silence, m_samples.data() + m_begin + m_silenceAhead + late, (audio - late) * sizeof(float));
  std::fill_n(m_samples.data(), silence, 0.0f);
  m_begin = 0;
  m_end = std::size_t(silence) + audio - late;
  m_silenceAhead = std::size_t(silence);
}

void SourceAlignment::skip(std::size_t count) {
  m_begin += count;
  if (count > m_silenceAhead) m_audioMixed = true;
  m_silenceAhead -= std::min(count, m_silenceAhead);
}

void SourceAlignment::makeRoom(std::size_t count) {
  count = std::min(count, m_samples.size());
  if (buffered() + count > m_samples.size()) skip(buffered() + count - m_samples.size());  // the oldest go
  if (m_end + count > m_samples.size()) {
    std::memmove(m_samples.data(), m_samples.data() + m_begin, buffered() * sizeof(float));
    m_end -= m_begin;
    m_begin = 0;
  }
}

void SourceAlignment::push(std::span<const float> samples) {
  if (samples.size() > m_samples.size()) samples = samples.last(m_samples.size());
  makeRoom(samples.size());
  std::memcpy(m_samples.data() + m_end, samples.data(), samples.size() * sizeof(float));
  m_end += samples.size();
}

void SourceAlignment::insertSilence(std::size_t beforeLast, std::size_t count) {
  makeRoom(count);
  beforeLast = std::min(beforeLast, buffered());
  float* at = m_samples.data() + m_end - beforeLast;
  std::memmove(at + count, at, beforeLast * sizeof(float));
  std::fill_n(at, count, 0.0f);
  m_end += count;
}

void SourceAlignment::pushSilence(std::size_t count) {
  makeRoom(count);
  std::fill_n(m_samples.data() + m_end, count, 0.0f);
  m_end += count;
}

void SourceAlignment::measure(std::int64_t error, std::int64_t endIndex) {
  m_windowMost = m_windowEmpty ? error : std::max(m_windowMost, error);
  m_windowEmpty = false;
  if (endIndex - m_windowStart < windowSamples) return;
  const int window = m_windowsSeen++;
  const std::int64_t most = m_windowMost;
  m_windowEmpty = true;
  m_windowStart = endIndex;
  if (window < settlingWindows) return;

  m_recent[std::size_t(m_recentCount++ % int(m_recent.size()))] = most;
  const auto [a, b, c] = m_recent;
  const std::int64_t median = m_recentCount == 1   ? a
                              : m_recentCount == 2 ? std::max(a, b)  // the less late of two
                                                   : std::max(std::min(a, b), std::min(std::max(a, b), c));
  if (window < settlingWindows + standingWindows) {
    m_standing = median;
    return;
  }

  const std::int64_t off = median - m_standing;
  m_correction = 0;
  const std::int64_t size = std::abs(off);
  m_takingStepBack = size >= stepSamples || (m_takingStepBack && size > deadbandSamples);
  if (size > deadbandSamples) {
    m_correction = -off;
    m_spacing = std::max(m_takingStepBack ? stepSpacingSamples : minSpacingSamples, windowSamples / size);
    m_untilCorrection = m_spacing;
  }
}

// The place among the first `limit` waiting samples where the signal changes
// least around a sample: leaving it out or repeating it there is inaudible.
std::size_t SourceAlignment::quietestPlace(std::size_t limit) const {
  std::size_t best = 0;
  float bestChange = INFINITY;
  for (std::size_t j = 0; j < limit; ++j) {
    const float previous = j > 0 ? at(j - 1) : m_last;
    const float next = j + 1 < buffered() ? at(j + 1) : at(j);
    const float change = std::fabs(at(j) - previous) + std::fabs(next - at(j));
    if (change < bestChange) {
      bestChange = change;
      best = j;
    }
  }
  return best;
}

void SourceAlignment::mixInto(std::span<float> out) {
  std::size_t i = 0;
  auto copy = [&](std::size_t count) {
    const float* from = m_samples.data() + m_begin;
    for (std::size_t k = 0; k < count; ++k) out[i + k] += from[k];
    if (count > 0) m_last = from[count - 1];
    skip(count);
    i += count;
  };
  while (i < out.size()) {
    if (buffered() == 0) {
      m_placed = false;  // ran dry: the next delivery is placed afresh
      return;
    }
    const std::size_t room = out.size() - i;
    std::size_t run = std::min(room, buffered());
    if (m_correction != 0) run = std::min<std::size_t>(run, std::size_t(std::max<std::int64_t>(m_untilCorrection, 0)));
    if (run > 0) {
      copy(run);
      m_untilCorrection -= std::int64_t(run);
      continue;
    }
    // Time for one sample of correction, where the signal changes least
    // among the next few: with too few in view, at the next call.
    if (std::min(room, buffered()) <= searchSamples) {
      copy(std::min(room, buffered()));
      continue;
    }
    const std::size_t j = quietestPlace(searchSamples);
    copy(j);
    if (m_correction < 0) {  // leave one out
      skip(1);
      ++m_correction;
      --m_adjusted;
    } else {  // say one twice
      copy(1);
      out[i++] += m_last;
      --m_correction;
      ++m_adjusted;
    }
    m_untilCorrection = m_spacing;
  }
}

}  // namespace velto
