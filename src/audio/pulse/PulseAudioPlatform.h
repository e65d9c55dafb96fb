#pragma once

#include "audio/AudioPlatform.h"
#include "audio/pulse/PulseConnection.h"

namespace velto {

// The recorder's machine on Linux: microphone and system audio through the
// PulseAudio protocol (PulseAudio itself, or PipeWire's pulse server) over one
// shared connection, FFmpeg for conversion and the file.
class PulseAudioPlatform final : public AudioPlatform {
 public:
  std::unique_ptr<MicrophoneSource> makeMicrophone() override;
  std::unique_ptr<SystemAudioSource> makeSystemAudioSource(const AudioFormat& outputFormat,
                                                           SystemAudioSource::AudioHandler handler) override;
  QList<InputDevice> microphones() override;
  std::unique_ptr<RecordingStreamWatch> watchRecordingStreams(RecordingStreamsChanged changed) override;
  void setDeliveryInterval(std::chrono::milliseconds interval) override { m_connections->setWakeInterval(interval); }

 private:
  std::shared_ptr<PulseConnectionSource> m_connections = std::make_shared<PulseConnectionSource>();
};

}  // namespace velto
