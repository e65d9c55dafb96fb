#pragma once

#include "audio/AudioFormat.h"

#include <QString>

namespace velto {

// The processing format's fixed numbers, for code that needs constants.
struct ProcessingFormat {
  static constexpr int sampleRate = 16000;
  static constexpr int channels = 1;
};

// "velto-" + a fresh upper-case UUID + ".m4a".
QString newRecordingFileName();

}  // namespace velto
