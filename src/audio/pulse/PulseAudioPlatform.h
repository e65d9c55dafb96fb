#pragma once

#include "audio/AudioPlatform.h"

namespace velto {

// The recorder's machine on Linux: microphone and system audio through the
// PulseAudio protocol (PulseAudio itself, or PipeWire's pulse server), FFmpeg
// for conversion and the file.
class PulseAudioPlatform final : public AudioPlatform {
 public:
  std::unique_ptr<MicrophoneSource> makeMicrophone() override;
  std::unique_ptr<SystemAudioSource> makeSystemAudioSource(const AudioFormat& outputFormat,
                                                           SystemAudioSource::AudioHandler handler) override;
  void hasScreenRecordingPermission(std::function<void(bool)> completion) override;
};

}  // namespace velto
