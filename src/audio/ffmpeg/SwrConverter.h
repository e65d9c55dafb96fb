#pragma once

#include "audio/AudioPlatform.h"
#include "audio/ffmpeg/FFmpegHandles.h"

namespace velto {

// libswresample: any rate, channel count and sample format in, the
// processing format out. The resampler keeps its filter state and any
// frames beyond the caller's capacity for the next call.
class SwrConverter final : public AudioConverter {
 public:
  // None when the input format cannot be converted (no channels, no rate).
  static std::unique_ptr<SwrConverter> make(const AudioFormat& from, const AudioFormat& to);

  std::expected<std::uint32_t, PlatformError> convert(const MicBuffer& in, float* out,
                                                      std::uint32_t capacity) override;

 private:
  explicit SwrConverter(ffmpeg::Resampler resampler) : m_resampler(std::move(resampler)) {}
  ffmpeg::Resampler m_resampler;
};

}  // namespace velto
