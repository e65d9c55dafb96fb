#pragma once

#include "audio/AudioCodecs.h"

namespace velto {

// FFmpeg's codecs as the table the program calls; the module hands it out,
// tests link it in (useAudioCodecs).
const AudioCodecs& ffmpegAudioCodecs();

}  // namespace velto
