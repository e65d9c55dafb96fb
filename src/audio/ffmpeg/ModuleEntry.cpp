// The codecs module's one exported symbol (everything else in it is hidden).
#include "audio/ffmpeg/FfmpegCodecs.h"

extern "C" __attribute__((visibility("default"))) const velto::AudioCodecs* velto_audio_codecs(int interfaceVersion) {
  return interfaceVersion == velto::AudioCodecs::interfaceVersion ? &velto::ffmpegAudioCodecs() : nullptr;
}
