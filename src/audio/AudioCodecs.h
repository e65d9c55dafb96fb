#pragma once

#include "audio/AudioPlatform.h"

#include <QString>

#include <expected>
#include <memory>

namespace velto {

// FFmpeg's part of the recorder: the resampler, the AAC file writer and the
// probe that reads a finished file back. They live in a module of their own
// (velto-ffmpeg.so), loaded the first time a recording needs them and kept
// until quit: FFmpeg's hundred-odd libraries cost the idle program half its
// memory and most of its start-up, for a program that records an hour a day.
struct AudioCodecs {
  // Raised whenever this table or a type it passes changes: a module from
  // another build is refused, never called.
  static constexpr int interfaceVersion = 1;

  // A converter from `from` to `to`; none when the format cannot be converted.
  std::unique_ptr<AudioConverter> (*makeConverter)(const AudioFormat& from, const AudioFormat& to);
  // Creates the AAC file at `path` at once.
  std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> (*createWriter)(const QString& path);
  // Whether a recording file holds at least one audio frame a decoder can read.
  bool (*recordingHoldsAudio)(const QString& path);
};

// The codecs: the module, loaded on the first call and kept until quit (or
// what useAudioCodecs() gave); why not, when the module is missing or
// broken ("the audio encoder could not be loaded: …"). Any thread.
std::expected<const AudioCodecs*, QString> audioCodecs();

// Loads the module at `path`; what audioCodecs() does with the module beside
// the program or in its library folder.
std::expected<const AudioCodecs*, QString> loadAudioCodecs(const QString& path);

// Codecs linked into the program (tests, and builds without the module):
// audioCodecs() answers these from now on.
void useAudioCodecs(const AudioCodecs& codecs);

}  // namespace velto
