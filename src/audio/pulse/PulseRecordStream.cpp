#include "audio/pulse/PulseRecordStream.h"

#include <algorithm>

namespace velto {

std::expected<void, PlatformError> PulseRecordStream::open(PulseConnection& connection, const char* name,
                                                           const pa_sample_spec& spec, const std::string& source,
                                                           std::uint32_t fragmentBytes) {
  close();
  m_connection = &connection;
  m_stream = pa_stream_new(connection.context(), name, &spec, nullptr);
  if (!m_stream) return std::unexpected(PlatformError{connection.lastError()});
  pa_stream_set_state_callback(
      m_stream,
      [](pa_stream* stream, void* self) {
        auto* owner = static_cast<PulseRecordStream*>(self);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && owner->m_ready && owner->onFailed) owner->onFailed();
        owner->m_connection->signal();
      },
      this);
  pa_stream_set_read_callback(
      m_stream,
      [](pa_stream*, std::size_t, void* self) {
        auto* owner = static_cast<PulseRecordStream*>(self);
        if (owner->onReadable) owner->onReadable();
      },
      this);

  pa_buffer_attr attributes{};
  attributes.maxlength = std::uint32_t(-1);
  attributes.fragsize = fragmentBytes;
  // With timing updates the server says how long its audio takes to reach us.
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(m_stream, source.c_str(), &attributes, flags) < 0) {
    const PlatformError error{connection.lastError()};
    close();
    return std::unexpected(error);
  }
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(m_stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      const PlatformError error{connection.lastError()};
      close();
      return std::unexpected(error);
    }
    connection.wait();
  }
  m_ready = true;
  m_latencies.clear();
  m_latency = 0;
  m_latencyFixed = false;
  return {};
}

std::chrono::steady_clock::time_point PulseRecordStream::newestCapturedAt(std::chrono::steady_clock::time_point readAt) {
  if (!m_latencyFixed) {
    if (m_latencies.empty()) m_firstRead = readAt;
    pa_usec_t latency = 0;
    int negative = 0;
    if (m_stream && pa_stream_get_latency(m_stream, &latency, &negative) == 0 && m_latencies.size() < 256)
      m_latencies.push_back(negative ? -double(latency) / 1e6 : double(latency) / 1e6);
    if (!m_latencies.empty()) {
      std::vector<double> sorted = m_latencies;
      std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
      m_latency = std::clamp(sorted[sorted.size() / 2], 0.0, 0.2);
    }
    m_latencyFixed = readAt - m_firstRead >= std::chrono::seconds(1);
  }
  return readAt - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(m_latency));
}

void PulseRecordStream::close() {
  m_ready = false;
  if (!m_stream) return;
  pa_stream_set_state_callback(m_stream, nullptr, nullptr);
  pa_stream_set_read_callback(m_stream, nullptr, nullptr);
  pa_stream_disconnect(m_stream);
  pa_stream_unref(m_stream);
  m_stream = nullptr;
}

}  // namespace velto
