#pragma once

#include "audio/AudioPlatform.h"

namespace velto {

// The audio machine of a build without an audio back end: every recording
// fails to start with noAudioBackEndText, as any failed start does. The
// converter and the file writer are the usual FFmpeg ones.
class NoAudioPlatform final : public AudioPlatform {
 public:
  static const QString noAudioBackEndText;

  std::unique_ptr<MicrophoneSource> makeMicrophone() override;
  std::unique_ptr<SystemAudioSource> makeSystemAudioSource(const AudioFormat& outputFormat,
                                                           SystemAudioSource::AudioHandler handler) override;
};

}  // namespace velto
