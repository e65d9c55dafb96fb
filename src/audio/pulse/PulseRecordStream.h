#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PulseConnection.h"

#include <array>
#include <chrono>
#include <cstddef>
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
  // When the newest sample read so far was captured (played, for a sink's
  // monitor), on the steady clock: from the server's timing snapshots, which
  // say what position the device was at when each was taken, so neither how
  // late the loop read nor how long the snapshot took to reach us moves it.
  // The middle of the last ten snapshots' placements is taken (see
  // originOf); following them follows a device clock that drifts.
  // Before the first snapshot with data, `readAt`.
  std::chrono::steady_clock::time_point newestCapturedAt(std::chrono::steady_clock::time_point readAt);

  // Appends everything the server has sent to `bytes` (a hole in the stream
  // as silence) and returns how many bytes that was. All of it, not one
  // piece: PipeWire's pulse server sends the audio itself through the socket
  // in many small pieces. Grows `bytes` only beyond its capacity.
  std::size_t readInto(std::vector<std::byte>& bytes);

  pa_stream* get() const { return m_stream; }

 private:
  PulseConnection* m_connection = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_ready = false;
  // Where position 0 was by the last snapshots (steady clock ticks), a ring
  // of about fifteen seconds' worth.
  std::array<std::chrono::steady_clock::rep, 10> m_origins{};
  std::size_t m_originCount = 0;
  timeval m_snapshotTime{};  // of the last snapshot taken in
};

}  // namespace velto
