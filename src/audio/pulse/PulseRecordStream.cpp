#include "audio/pulse/PulseRecordStream.h"

#include <algorithm>
#include <cstring>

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
  m_originCount = 0;
  m_snapshotTime = {};
  // A first snapshot before the first data, so that it is placed by it.
  connection.waitFor(pa_stream_update_timing_info(
      m_stream, [](pa_stream*, int, void* self) { static_cast<PulseConnection*>(self)->signal(); }, &connection));
  return {};
}

namespace {

constexpr std::size_t quickSnapshots = 10;

std::chrono::steady_clock::duration durationOf(double seconds) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// The server's snapshot says what position the stream's source was capturing
// (or its sink was playing, for a monitor) at the moment it was taken: the
// samples written into our queue, plus those the source holds, less those
// the sink has yet to play. Where position 0 was, on the steady clock, follows.
// A source that hands its audio on in blocks without saying so (a virtual
// one, fed by another's monitor) is off by up to a block, one way or the
// other, the more the longer since its last block: the middle of the latest
// snapshots' placements is the truest. Measured on PulseAudio under load: a
// remapped monitor's placements spread over 77 ms, centred on those of its
// sink's own monitor (which agree within 0.6 ms); the earliest of them put
// its audio 38 ms early.
std::optional<std::chrono::steady_clock::time_point> originOf(const pa_timing_info& info, const pa_sample_spec& spec) {
  // Before the first data the source may not run yet (a suspended one wakes
  // up first): position 0 is not being captured then.
  if (info.write_index_corrupt || info.write_index <= 0) return std::nullopt;
  const double position = double(pa_bytes_to_usec(std::uint64_t(info.write_index), &spec)) / 1e6 +
                          double(info.source_usec) / 1e6 - double(info.sink_usec) / 1e6;
  // The snapshot's time is on the system clock.
  const auto takenAgo = std::chrono::system_clock::now() -
                        std::chrono::system_clock::time_point(std::chrono::seconds(info.timestamp.tv_sec) +
                                                              std::chrono::microseconds(info.timestamp.tv_usec));
  const auto taken = std::chrono::steady_clock::now() -
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(takenAgo);
  return taken - durationOf(position);
}

}  // namespace

std::chrono::steady_clock::time_point PulseRecordStream::newestCapturedAt(std::chrono::steady_clock::time_point readAt) {
  const pa_timing_info* info = m_stream ? pa_stream_get_timing_info(m_stream) : nullptr;
  if (info && (info->timestamp.tv_sec != m_snapshotTime.tv_sec || info->timestamp.tv_usec != m_snapshotTime.tv_usec)) {
    m_snapshotTime = info->timestamp;
    if (const auto origin = originOf(*info, *pa_stream_get_sample_spec(m_stream))) {
      m_origins[m_originCount % m_origins.size()] = origin->time_since_epoch().count();
      ++m_originCount;
    }
  }
  // The first snapshots come quickly, each taken as data just arrived (when a
  // block-wise source says most truly where it is): the placement settles
  // before the file reaches the first audio.
  if (m_originCount < quickSnapshots && m_stream)
    if (pa_operation* asked = pa_stream_update_timing_info(m_stream, nullptr, nullptr)) pa_operation_unref(asked);
  if (!info || info->read_index_corrupt || m_originCount == 0) return readAt;
  const auto count = std::min(m_originCount, m_origins.size());
  const auto [earliest, latest] = std::minmax_element(m_origins.begin(), m_origins.begin() + std::ptrdiff_t(count));
  const auto middle = *earliest + (*latest - *earliest) / 2;
  const auto origin = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(middle));
  const auto read = std::uint64_t(std::max<std::int64_t>(info->read_index, 0));
  return origin + durationOf(double(pa_bytes_to_usec(read, pa_stream_get_sample_spec(m_stream))) / 1e6);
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

std::size_t PulseRecordStream::readInto(std::vector<std::byte>& bytes) {
  const std::size_t before = bytes.size();
  while (m_stream && pa_stream_readable_size(m_stream) > 0) {
    const void* data = nullptr;
    std::size_t length = 0;
    if (pa_stream_peek(m_stream, &data, &length) < 0 || length == 0) break;
    const std::size_t at = bytes.size();
    bytes.resize(at + length);  // zeros: what a hole in the stream becomes
    if (data) std::memcpy(bytes.data() + at, data, length);
    pa_stream_drop(m_stream);
  }
  return bytes.size() - before;
}

}  // namespace velto
