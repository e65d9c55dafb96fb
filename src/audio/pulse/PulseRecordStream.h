#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PulseConnection.h"

#include <functional>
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

  pa_stream* get() const { return m_stream; }

 private:
  PulseConnection* m_connection = nullptr;
  pa_stream* m_stream = nullptr;
  bool m_ready = false;
};

}  // namespace velto
