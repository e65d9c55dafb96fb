/*
 * Turns the system-audio source's raw float blocks into mono PcmBuffers and hands them to the
 * given handler, logging and dropping any block that cannot be read.
 */
#include "audio/PcmBuffer.h"

#include "platform/Log.h"

#include <cstring>

namespace velto {

std::expected<PcmBuffer, PcmBufferError> makePCMBuffer(const void* data, std::size_t byteLength,
                                                       std::uint32_t frames, const AudioFormat& format) {
  if (data == nullptr) return std::unexpected(PcmBufferError::noData);
  if (format.sampleFormat != SampleFormat::float32 || format.channels <= 0)
    return std::unexpected(PcmBufferError::noFloatFormat);

  const auto channelCount = std::size_t(format.channels);
  PcmBuffer buffer;
  buffer.frameLength = frames;
  buffer.samples.assign(frames, 0.0f);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t index = i * channelCount;
    // Example: two channels, three frames, 16 bytes. Frames 0 and 1 need 4 and 12 bytes, but frame
    // 2 needs 20, so it stays 0.
    if ((index + 1) * sizeof(float) > byteLength) break;  // the block ends here
    std::memcpy(&buffer.samples[i], bytes + index * sizeof(float), sizeof(float));
  }
  return buffer;
}

void deliverSystemAudioBlock(const void* data, std::size_t byteLength, std::uint32_t frames,
                             const AudioFormat& format, const std::function<void(const PcmBuffer&)>& handler,
                             std::chrono::steady_clock::time_point capturedEnd) {
  auto buffer = makePCMBuffer(data, byteLength, frames, format);
  if (!buffer) {
    qCWarning(lcSystemAudio, "A system-audio block could not be converted");
    return;
  }
  // makePCMBuffer leaves the capture time at its default, so it is set here after conversion
  // succeeds.
  buffer->capturedEnd = capturedEnd;
  handler(*buffer);
}

}  // namespace velto
