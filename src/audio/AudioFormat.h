#pragma once

#include <QString>

#include <chrono>
#include <cstdint>

namespace velto {

enum class SampleFormat { s16, s32, float32, float64 };

// A stream's format. Multi-channel data is interleaved (frame after frame),
// which is how the audio server delivers it.
struct AudioFormat {
  double sampleRate = 0;
  int channels = 0;
  SampleFormat sampleFormat = SampleFormat::float32;

  int bytesPerSample() const;
  int bytesPerFrame() const { return bytesPerSample() * channels; }
  QString description() const;  // e.g. "48000 Hz, 2 ch, s16"
  bool operator==(const AudioFormat&) const = default;
};

// The one format everything after conversion, and the recording file, use:
// 32-bit float samples, 16000 Hz, one channel.
AudioFormat processingFormat();

// One captured microphone buffer, in the format the tap was installed with.
// The data belongs to the caller and is valid only during the tap call.
// `capturedEnd` is when the moment just after its last frame was captured, as
// the back end knows it; left at zero, the moment it arrives stands in.
struct MicBuffer {
  const void* data = nullptr;
  std::uint32_t frameLength = 0;
  std::chrono::steady_clock::time_point capturedEnd{};
};

}  // namespace velto
