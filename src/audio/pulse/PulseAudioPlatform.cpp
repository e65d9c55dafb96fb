/*
 * Implements the audio platform over one PulseConnectionSource that everything it makes shares:
 * microphones, system-audio sources and stream watches all get the same source, and so the same
 * server connection.
 */
#include "audio/pulse/PulseAudioPlatform.h"

#include "audio/MainThread.h"
#include "audio/pulse/PulseMicrophone.h"
#include "audio/pulse/PulseStreamWatch.h"
#include "audio/pulse/PulseSystemAudio.h"

namespace velto {

std::unique_ptr<MicrophoneSource> PulseAudioPlatform::makeMicrophone() {
  return std::make_unique<PulseMicrophone>(m_connections);
}

std::unique_ptr<SystemAudioSource> PulseAudioPlatform::makeSystemAudioSource(const AudioFormat& outputFormat,
                                                                           SystemAudioSource::AudioHandler handler) {
  return std::make_unique<PulseSystemAudio>(m_connections, outputFormat, std::move(handler));
}

// Sinks' monitors are left out: what the computer plays is the call side already.
QList<InputDevice> PulseAudioPlatform::microphones() {
  // When no server is reachable the list is simply empty, not an error.
  auto connection = m_connections->connection();
  if (!connection) return {};
  // sources() needs the lock held; it stays held until the list is built.
  PulseConnection::Lock lock(**connection);
  QList<InputDevice> inputs;
  for (const auto& source : (*connection)->sources())
    if (!source.isMonitor)
      inputs.append({QString::fromStdString(source.name), QString::fromStdString(source.description)});
  return inputs;
}

std::unique_ptr<RecordingStreamWatch> PulseAudioPlatform::watchRecordingStreams(RecordingStreamsChanged changed) {
  return std::make_unique<PulseStreamWatch>(m_connections, std::move(changed));
}

std::shared_ptr<AudioPlatform> makeAudioPlatform() { return std::make_shared<PulseAudioPlatform>(); }

}  // namespace velto
