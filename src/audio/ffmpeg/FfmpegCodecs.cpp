/*
 * Builds the one AudioCodecs table the module hands out, from SwrConverter, AacFileWriter and the
 * recording probe.
 */
#include "audio/ffmpeg/FfmpegCodecs.h"

#include "audio/ffmpeg/AacFileWriter.h"
#include "audio/ffmpeg/RecordingProbe.h"
#include "audio/ffmpeg/SwrConverter.h"

namespace velto {

namespace {
std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from, const AudioFormat& to) {
  return SwrConverter::make(from, to);
}

std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> createWriter(const QString& path) {
  auto writer = AacFileWriter::create(path);
  if (!writer) return std::unexpected(writer.error());
  // Upcasts the concrete writer to the AudioFileWriter the table's signature returns; a failure
  // passes its error through unchanged.
  return std::unique_ptr<AudioFileWriter>(std::move(*writer));
}
}  // namespace

const AudioCodecs& ffmpegAudioCodecs() {
  // A function-local static: built on the first call, then the same table on every later call.
  static const AudioCodecs codecs{makeConverter, createWriter, recordingHoldsAudio};
  return codecs;
}

}  // namespace velto
