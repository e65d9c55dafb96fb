#include "audio/SilenceWatch.h"

namespace velto {

namespace {
constexpr double tolerance = 1e-6;  // sums of buffer lengths are not exact
}

SilenceWatch::Alert SilenceWatch::microphone(float levelDb, double seconds) {
  Alert alert = Alert::none;
  if (levelDb < quietBelowDb) {
    m_microphoneQuiet += seconds;
    if (m_microphoneQuiet >= microphoneSilentSeconds - tolerance && !m_microphoneAlerted) {
      m_microphoneAlerted = true;
      alert = Alert::microphoneSilent;
    }
  } else {
    m_microphoneQuiet = 0;
    m_microphoneAlerted = false;
  }
  if (levelDb >= speechFromDb) {
    m_speechWithoutCall += seconds;
    if (m_speechWithoutCall >= speechWithoutCallSeconds - tolerance && !m_callAlerted) {
      m_callAlerted = true;
      alert = Alert::noCallAudio;
    }
  }
  return alert;
}

// Silence from the call side changes nothing: only sound there proves the
// call is heard, and a stream that delivers nothing is as silent as zeros.
void SilenceWatch::callAudio(float levelDb) {
  if (levelDb >= quietBelowDb) {
    m_speechWithoutCall = 0;
    m_callAlerted = false;
  }
}

}  // namespace velto
