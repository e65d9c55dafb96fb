// The converter and the file writer every audio platform makes unless it
// brings its own: FFmpeg's resampler and AAC encoder.
#include "audio/AudioPlatform.h"
#include "audio/ffmpeg/AacFileWriter.h"
#include "audio/ffmpeg/SwrConverter.h"

namespace velto {

std::unique_ptr<AudioConverter> AudioPlatform::makeConverter(const AudioFormat& from) {
  if (from == processingFormat()) return nullptr;
  return SwrConverter::make(from, processingFormat());
}

std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> AudioPlatform::createWriter(const QString& path) {
  auto writer = AacFileWriter::create(path);
  if (!writer) return std::unexpected(writer.error());
  return std::unique_ptr<AudioFileWriter>(std::move(*writer));
}

}  // namespace velto
