#pragma once

#include <QString>

namespace velto {

// Everything after conversion, and the recording file, uses one format:
// 32-bit float samples, 16000 Hz, one channel.
struct ProcessingFormat {
  static constexpr int sampleRate = 16000;
  static constexpr int channels = 1;
};

// "velto-" + a fresh upper-case UUID + ".m4a".
QString newRecordingFileName();

}  // namespace velto
