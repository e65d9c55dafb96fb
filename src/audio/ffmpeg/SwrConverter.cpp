/*
 * Builds a libswresample context from two AudioFormats and runs caller buffers through it. make
 * checks both formats, maps channel counts to default layouts and sample formats to FFmpeg's
 * packed ones, sets a first-channel matrix for mono output and initialises; each failure yields
 * nullptr. convert hands the interleaved input and output pointers to swr_convert and returns the
 * frames written.
 */
#include "audio/ffmpeg/SwrConverter.h"

#include <climits>
#include <cmath>
#include <vector>

namespace velto {

namespace {

AVSampleFormat avFormat(SampleFormat format) {
  switch (format) {
    case SampleFormat::s16: return AV_SAMPLE_FMT_S16;
    case SampleFormat::s32: return AV_SAMPLE_FMT_S32;
    case SampleFormat::float32: return AV_SAMPLE_FMT_FLT;
    case SampleFormat::float64: return AV_SAMPLE_FMT_DBL;
  }
  return AV_SAMPLE_FMT_NONE;
}

bool convertible(const AudioFormat& format) {
  // Rates must be whole numbers that fit the int swr takes: 44100.0 passes, while 44100.5 or NaN
  // do not; channel counts from 1 to 64.
  return format.channels > 0 && format.channels <= 64 && std::isfinite(format.sampleRate) &&
         format.sampleRate >= 1 && format.sampleRate <= INT_MAX && format.sampleRate == std::floor(format.sampleRate);
}

}  // namespace

std::unique_ptr<SwrConverter> SwrConverter::make(const AudioFormat& from, const AudioFormat& to) {
  if (!convertible(from) || !convertible(to)) return nullptr;
  AVChannelLayout inLayout{}, outLayout{};
  av_channel_layout_default(&inLayout, from.channels);
  av_channel_layout_default(&outLayout, to.channels);
  SwrContext* raw = nullptr;
  const int result = swr_alloc_set_opts2(&raw, &outLayout, avFormat(to.sampleFormat), int(to.sampleRate), &inLayout,
                                         avFormat(from.sampleFormat), int(from.sampleRate), 0, nullptr);
  // Released as soon as the call has used them, whether it succeeded or not.
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  // Owned from here on, so every later return frees the context.
  ffmpeg::Resampler resampler(raw);
  if (result < 0 || !resampler) return nullptr;
  if (to.channels == 1 && from.channels > 1) {
    // Mono is the first channel, as captured: no downmix, which would change
    // the level and could push correlated channels past full scale.
    std::vector<double> matrix(std::size_t(from.channels), 0.0);
    // Weights for output channel 0 only: input channel 0 at 1.0, every other input at 0; with
    // stereo input the row is {1, 0}.
    matrix[0] = 1.0;
    if (swr_set_matrix(resampler.get(), matrix.data(), from.channels) < 0) return nullptr;
  }
  if (swr_init(resampler.get()) < 0) return nullptr;
  return std::unique_ptr<SwrConverter>(new SwrConverter(std::move(resampler)));
}

std::expected<std::uint32_t, PlatformError> SwrConverter::convert(const MicBuffer& in, float* out,
                                                                  std::uint32_t capacity) {
  // swr_convert counts in int, so larger counts are refused as invalid rather than truncated.
  if (in.frameLength > INT_MAX || capacity > INT_MAX)
    return std::unexpected(PlatformError{ffmpeg::errorText(AVERROR(EINVAL))});
  const auto* input = static_cast<const uint8_t*>(in.data);
  auto* output = reinterpret_cast<uint8_t*>(out);
  // Returns frames written per channel, which follows the rate ratio: 480 frames at 48000 Hz
  // converted to 16000 Hz give about 160.
  const int converted = swr_convert(m_resampler.get(), &output, int(capacity), &input, int(in.frameLength));
  if (converted < 0) return std::unexpected(PlatformError{ffmpeg::errorText(converted)});
  return std::uint32_t(converted);
}

}  // namespace velto
