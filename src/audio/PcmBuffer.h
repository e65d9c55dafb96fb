#pragma once

#include "audio/AudioFormat.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

namespace velto {

// A block of the call audio as plain float samples: the first channel of
// what was delivered (the call audio is asked for in mono, the processing
// format). `capturedEnd` as for MicBuffer.
struct PcmBuffer {
  std::uint32_t frameLength = 0;
  std::vector<float> samples;  // frameLength of them
  std::chrono::steady_clock::time_point capturedEnd{};
};

enum class PcmBufferError { noData, noFloatFormat };

// Turns one delivered block of interleaved 32-bit float frames in `format`
// into a PcmBuffer of `frames` samples, the first channel of each frame. A
// sample is copied only when it lies wholly inside the block's `byteLength`
// bytes; samples the block does not cover stay 0. Zero frames give an empty
// buffer, which receivers ignore.
std::expected<PcmBuffer, PcmBufferError> makePCMBuffer(const void* data, std::size_t byteLength,
                                                       std::uint32_t frames, const AudioFormat& format);

// The system-audio source's delivery step, on its serial queue: turns one
// delivered block into a PcmBuffer and hands it on, or logs and drops it.
void deliverSystemAudioBlock(const void* data, std::size_t byteLength, std::uint32_t frames,
                             const AudioFormat& format, const std::function<void(const PcmBuffer&)>& handler,
                             std::chrono::steady_clock::time_point capturedEnd = {});

}  // namespace velto
