#pragma once

#include "audio/AudioFormat.h"

#include <QString>

#include <cstdint>

namespace velto {

// The processing format's fixed numbers, for code that needs constants.
struct ProcessingFormat {
  static constexpr int sampleRate = 16000;
  static constexpr int channels = 1;
};

// The buffer size nearest to `requested` frames whose length at 16 kHz is a
// whole number of samples (4095 at 48 kHz, 3969 at 44.1 kHz). Converting
// rounds each buffer down, so any other size leaves a fraction of a sample in
// the resampler every time, and the microphone falls slowly behind its clock.
std::uint32_t exactlyConvertibleFrames(std::uint32_t requested, double sampleRate);

// "velto-" + a fresh upper-case UUID + ".m4a".
QString newRecordingFileName();

}  // namespace velto
