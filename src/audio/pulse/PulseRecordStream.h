#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PulseConnection.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>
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
  // latency the server reports (at most 0.2 s), so a source whose audio takes
  // longer to arrive (a sink's monitor on PipeWire, or a remapped source on
  // PulseAudio) is placed earlier than a quick one. One report is off by tens
  // of milliseconds (PipeWire's swing with every read, PulseAudio's first
  // ones are high), so the median of the reports of the stream's first second
  // stands for its life; the mix would take a wandering value for a drifting
  // clock.
  std::chrono::steady_clock::time_point newestCapturedAt(std::chrono::steady_clock::time_point readAt);

  pa_stream* get() const { return m_stream; }

 private:
  PulseConnection* m_connection = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_ready = false;
  std::vector<double> m_latencies;  // seconds, the first second's reports
  double m_latency = 0;             // their median
  bool m_latencyFixed = false;
  std::chrono::steady_clock::time_point m_firstRead;
};

}  // namespace velto
