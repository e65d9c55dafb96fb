#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PulseConnection.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace velto {

// One record stream on a named source. Not movable: when its source goes away
// the stream fails instead of being moved by the server somewhere else (a
// monitor onto a microphone, say); its owner follows the new default itself.
// Every member is used with the connection's lock held.
class PulseRecordStream {
 public:
  // Both run on the loop thread with the lock held.
  std::function<void()> onReadable;
  std::function<void()> onFailed;  // the stream failed after it was ready

  ~PulseRecordStream() { close(); }

  // Connects and waits until the stream is ready; the server delivers about
  // `fragmentBytes` at a time.
  std::expected<void, PlatformError> open(PulseConnection& connection, const char* name, const pa_sample_spec& spec,
                                          const std::string& source, std::uint32_t fragmentBytes);
  void close();
  bool isOpen() const { return m_stream != nullptr; }
  // When the newest sample read at `readAt` was captured: earlier by the
  // latency the server reported at the stream's first read (at most 0.2 s),
  // so a source whose audio takes longer to arrive (a sink's monitor on
  // PipeWire, say) is placed earlier than one that is quick. The first
  // report stands for the stream's life: later ones wander by tens of
  // milliseconds (PipeWire's drift between updates, PulseAudio's jump by a
  // tenth of a second), and the mix takes a wandering time for a drifting clock.
  std::chrono::steady_clock::time_point newestCapturedAt(std::chrono::steady_clock::time_point readAt);

  pa_stream* get() const { return m_stream; }

 private:
  PulseConnection* m_connection = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_ready = false;
  std::optional<double> m_latency;  // seconds, from the first report
};

}  // namespace velto
