#pragma once

#include "audio/AudioPlatform.h"
#include "audio/SerialQueue.h"
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velto {

// The audio the computer plays: a record stream on the default sink's monitor,
// in the requested output format, delivered one buffer at a time on the serial
// queue "com.velto.meet.systemaudio". When the user switches the default sink
// (say, to a headset), the stream moves to the new sink's monitor by itself;
// when the sink or the server goes away, the stream error handler is told.
class PulseSystemAudio final : public SystemAudioSource {
 public:
  PulseSystemAudio(std::shared_ptr<PulseConnectionSource> connections, AudioFormat outputFormat, AudioHandler handler);
  ~PulseSystemAudio() override;

  void start(Completion completion) override;
  void stop(Completion completion) override;
  void setStreamErrorHandler(std::function<void(const SystemAudioError&)> handler) override;
  void setOutputChangeHandler(std::function<void()> handler) override;
  QString deviceDescription() override;

 private:
  std::expected<void, SystemAudioError> startCapture();
  std::expected<void, SystemAudioError> connectToDefaultSink();  // lock held
  void readAvailable();                                          // loop thread
  void deliverGathered();                                        // loop thread
  void deliverHandoff();                                         // delivery queue
  void streamLost(const QString& reason, bool serverGone = false);  // loop thread
  void followDefaultSink(const std::string& sink);               // loop thread
  void reconnectToDefaultSink();                                 // main thread
  void disconnect();                                             // main thread

  SerialQueue m_queue{"com.velto.meet.systemaudio"};  // outlives the connection's callbacks
  std::shared_ptr<PulseConnectionSource> m_connections;
  AudioFormat m_outputFormat;
  AudioHandler m_audioHandler;
  std::function<void(const SystemAudioError&)> m_onStreamError;
  std::function<void()> m_onOutputChange;
  std::shared_ptr<PulseConnection> m_pulse;
  int m_listener = -1;
  PulseRecordStream m_stream;
  std::string m_sinkName;  // the sink whose monitor we record
  mutable std::mutex m_descriptionMutex;  // the panel asks without waiting for the loop
  QString m_description;   // what the user calls that sink
  std::vector<std::byte> m_gathered;  // read during this wake-up of the loop
  std::chrono::steady_clock::time_point m_gatheredEnd;  // when its last sample was captured
  std::mutex m_handoffMutex;  // guards the two below
  std::vector<std::byte> m_handoff;  // gathered, waiting for the delivery queue
  std::chrono::steady_clock::time_point m_handoffEnd;
  std::vector<std::byte> m_delivering;  // the delivery queue's
  bool m_capturing = false;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace velto
