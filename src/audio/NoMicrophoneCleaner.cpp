#include "audio/MicrophoneCleaner.h"

// A build without audio processing: the microphone is mixed as captured.
namespace velto {

std::unique_ptr<MicrophoneCleaner> defaultMicrophoneCleaner(const MicrophoneCleaner::Settings&) { return nullptr; }

}  // namespace velto
