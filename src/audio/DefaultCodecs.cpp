// The converter and the file writer every audio platform makes unless it
// brings its own: FFmpeg's resampler and AAC encoder, from the codecs module.
#include "audio/AudioCodecs.h"
#include "audio/AudioPlatform.h"
#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

namespace velto {

std::unique_ptr<AudioConverter> AudioPlatform::makeConverter(const AudioFormat& from) {
  if (from == processingFormat()) return nullptr;
  const auto codecs = audioCodecs();
  if (!codecs) {
    qCCritical(lcAudioCapture, "%s", VELTO_TEXT(codecs.error()));
    return nullptr;
  }
  return (*codecs)->makeConverter(from, processingFormat());
}

std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> AudioPlatform::createWriter(const QString& path) {
  const auto codecs = audioCodecs();
  if (!codecs) return std::unexpected(PlatformError{codecs.error()});
  return (*codecs)->createWriter(path);
}

}  // namespace velto
