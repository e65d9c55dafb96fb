#pragma once

#include "audio/AudioPlatform.h"
#include "audio/pulse/PulseConnection.h"
#include "audio/pulse/PulseRecordStream.h"

#include <atomic>
#include <memory>
#include <vector>

namespace velto {

// The microphone: a record stream on the chosen source, or while that is not
// there on the server's default source (never a sink's monitor), in that
// source's own sample format, rate and channels, handed to the tap in buffers
// of the tap's size. A change of the default source, the removal of the source
// being recorded, a failed stream or a lost server count as a configuration
// change; the recorder then restarts this source in place on the new default.
class PulseMicrophone final : public MicrophoneSource {
 public:
  explicit PulseMicrophone(std::shared_ptr<PulseConnectionSource> connections);
  ~PulseMicrophone() override;

  // The desktop grants every program the microphone.
  MicAuthorization authorizationStatus() override { return MicAuthorization::authorized; }
  void requestAccess(std::function<void(bool granted)> completion) override;

  AudioFormat inputFormat() override;
  void installTap(std::uint32_t bufferFrames, TapBlock block) override;
  void removeTap() override;
  std::expected<void, PlatformError> start() override;
  void stop() override;
  void setConfigurationChangeHandler(std::function<void()> handler) override;
  QString deviceDescription() override;
  void chooseDevice(const QString& name) override;

 private:
  std::expected<void, PlatformError> ensureConnected();
  void disconnectStream();  // lock held
  void readAvailable();     // loop thread
  void reportConfigurationChange();  // loop thread, lock held
  void defaultsChanged(const PulseConnection::Defaults& defaults);  // loop thread
  void disconnect();  // from the connection, which may live on for the system audio

  std::shared_ptr<PulseConnectionSource> m_connections;
  std::shared_ptr<PulseConnection> m_pulse;
  int m_listener = -1;
  PulseRecordStream m_stream;
  std::string m_chosen;      // the user's choice; empty follows the default
  std::string m_sourceName;  // the source being recorded
  QString m_description;     // and what the user calls it
  AudioFormat m_format;      // what inputFormat() answered last
  TapBlock m_tap;
  std::uint32_t m_bufferFrames = 4096;
  std::vector<std::byte> m_pending;
  std::chrono::steady_clock::time_point m_newestCaptured;  // of the last sample in m_pending
  std::function<void()> m_onConfigurationChange;
  bool m_changeReported = false;  // one report until the next start
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace velto
