#include "audio/EchoWatch.h"

#include <algorithm>
#include <cmath>

namespace velto {

bool EchoWatch::audible(std::span<const float> callAudio) {
  return std::ranges::any_of(callAudio, [](float sample) { return std::abs(sample) > audibleLevel; });
}

bool EchoWatch::next(bool callAudible) {
  m_sinceCallAudible = callAudible ? 0 : std::min(m_sinceCallAudible + 1, tailFrames);
  if (m_sinceCallAudible >= tailFrames) return false;
  if (m_restLeft > 0) {
    if (--m_restLeft == 0) m_listenedWithoutEcho = 0;
    return false;
  }
  return true;
}

void EchoWatch::heard(bool echo) {
  if (echo) m_listenedWithoutEcho = 0;
  else if (++m_listenedWithoutEcho >= listenFrames) m_restLeft = restFrames;
}

void EchoWatch::listenAgain() {
  m_restLeft = 0;
  m_listenedWithoutEcho = 0;
}

}  // namespace velto
