#include "audio/pulse/PulseSystemAudio.h"

#include "audio/MainThread.h"
#include "audio/PcmBuffer.h"
#include "platform/Log.h"

#include <utility>
#include <vector>

namespace velto {

namespace {
constexpr std::uint32_t fragmentMilliseconds = 100;  // ten deliveries a second
}

PulseSystemAudio::PulseSystemAudio(std::shared_ptr<PulseConnectionSource> connections, AudioFormat outputFormat,
                                   AudioHandler handler)
    : m_connections(std::move(connections)), m_outputFormat(outputFormat), m_audioHandler(std::move(handler)) {
  m_stream.onReadable = [this] { readAvailable(); };
  m_stream.onFailed = [this] { streamLost(m_pulse->lastError()); };
}

// Once disconnected nothing more is queued; what is queued runs before the
// members it uses go.
PulseSystemAudio::~PulseSystemAudio() {
  disconnect();
  m_queue.sync([] {});
}

// Once the lock is released no server callback of ours runs any more; the
// connection may live on for the microphone.
void PulseSystemAudio::disconnect() {
  if (!m_pulse) return;
  {
    PulseConnection::Lock lock(*m_pulse);
    m_capturing = false;
    m_stream.close();
    m_gathered.clear();
    m_pulse->removeListener(m_listener);
  }
  m_pulse.reset();
}

QString PulseSystemAudio::deviceDescription() {
  const std::lock_guard lock(m_descriptionMutex);  // the loop thread changes it when following the default sink
  return m_description;
}

void PulseSystemAudio::setStreamErrorHandler(std::function<void(const SystemAudioError&)> handler) {
  m_onStreamError = std::move(handler);
}

void PulseSystemAudio::setOutputChangeHandler(std::function<void()> handler) { m_onOutputChange = std::move(handler); }

void PulseSystemAudio::start(Completion completion) {
  const auto started = startCapture();
  if (started) qCInfo(lcSystemAudio, "System audio capture started at %fHz", m_outputFormat.sampleRate);
  onMainThreadLater([completion = std::move(completion), started] { completion(started); });
}

std::expected<void, SystemAudioError> PulseSystemAudio::startCapture() {
  disconnect();
  auto opened = m_connections->connection();
  if (!opened) return std::unexpected(SystemAudioError{opened.error()});
  m_pulse = std::move(*opened);
  PulseConnection::Lock lock(*m_pulse);
  m_listener = m_pulse->addListener({[this](const PulseConnection::Defaults& defaults) { followDefaultSink(defaults.sink); },
                                     [this] { streamLost(m_pulse->lastError(), true); }, [this] { deliverGathered(); }});
  if (auto connected = connectToDefaultSink(); !connected) return connected;
  m_capturing = true;
  return {};
}

std::expected<void, SystemAudioError> PulseSystemAudio::connectToDefaultSink() {
  const auto defaults = m_pulse->defaults();
  if (!defaults || defaults->sink.empty()) return std::unexpected(SystemAudioError{AudioCaptureError{AudioCaptureError::noOutputDevice}});
  const auto sink = m_pulse->sinkInfo(defaults->sink);
  if (!sink) return std::unexpected(SystemAudioError{AudioCaptureError{AudioCaptureError::noOutputDevice}});

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_FLOAT32LE;
  spec.rate = std::uint32_t(m_outputFormat.sampleRate);
  spec.channels = std::uint8_t(m_outputFormat.channels);
  const auto fragmentBytes = std::uint32_t(m_outputFormat.sampleRate) * fragmentMilliseconds / 1000 *
                             std::uint32_t(m_outputFormat.bytesPerFrame());
  if (auto opened = m_stream.open(*m_pulse, "Meeting system audio", spec, sink->monitor, fragmentBytes); !opened)
    return std::unexpected(SystemAudioError{opened.error()});
  m_sinkName = defaults->sink;
  const std::lock_guard lock(m_descriptionMutex);
  m_description = QString::fromStdString(sink->description);
  return {};
}

void PulseSystemAudio::stop(Completion completion) {
  bool wasCapturing = false;
  if (m_pulse) {
    PulseConnection::Lock lock(*m_pulse);
    readAvailable();  // the last moments before the stop
    deliverGathered();
    wasCapturing = m_capturing;
    m_capturing = false;
    m_stream.close();
  }
  if (wasCapturing) qCInfo(lcSystemAudio, "System audio capture stopped");
  // Through the delivery queue, so the last moments are handed on before the stop completes.
  m_queue.async([completion = std::move(completion)] {
    onMainThreadLater([completion] { completion({}); });
  });
}

void PulseSystemAudio::readAvailable() {
  if (m_stream.readInto(m_gathered) > 0) m_gatheredEnd = m_stream.newestCapturedAt(std::chrono::steady_clock::now());
}

// Everything the server sent during one wake-up of the loop becomes one
// buffer. It waits in the hand-over until the delivery queue takes it; what
// comes while an earlier one still waits joins it. Nothing is allocated once
// the buffers have grown to a wake-up's size.
void PulseSystemAudio::deliverGathered() {
  if (m_gathered.empty()) return;
  if (!m_capturing) return m_gathered.clear();
  bool waiting = false;
  {
    const std::lock_guard lock(m_handoffMutex);
    waiting = !m_handoff.empty();
    m_handoff.insert(m_handoff.end(), m_gathered.begin(), m_gathered.end());
    m_handoffEnd = m_gatheredEnd;
  }
  m_gathered.clear();
  if (!waiting) m_queue.async([this] { deliverHandoff(); });  // fits std::function's own storage
}

void PulseSystemAudio::deliverHandoff() {
  std::chrono::steady_clock::time_point end;
  {
    const std::lock_guard lock(m_handoffMutex);
    std::swap(m_delivering, m_handoff);
    m_handoff.clear();
    end = m_handoffEnd;
  }
  const auto frames = std::uint32_t(m_delivering.size() / std::size_t(m_outputFormat.bytesPerFrame()));
  deliverSystemAudioBlock(m_delivering.data(), m_delivering.size(), frames, m_outputFormat, m_audioHandler, end);
}

void PulseSystemAudio::streamLost(const QString& reason, bool serverGone) {
  if (!m_capturing) return;
  deliverGathered();  // what arrived before the loss
  m_capturing = false;
  m_stream.close();
  const SystemAudioError error{PlatformError{reason, {}, serverGone}};
  qCWarning(lcSystemAudio, "System audio stream stopped unexpectedly: %s", VELTO_TEXT(error.description()));
  // Told on the delivery queue, not here with the server's lock held.
  m_queue.async([handler = m_onStreamError, error] {
    if (handler) handler(error);
  });
}

void PulseSystemAudio::followDefaultSink(const std::string& sink) {
  qCDebug(lcSystemAudio, "Server changed: default sink %s (recording %s)", sink.c_str(), m_sinkName.c_str());
  if (!m_capturing || sink.empty() || sink == m_sinkName) return;
  // Reconnecting waits for the server, which can't happen on its own loop
  // thread: do it from the main thread, where this object lives.
  onMainThreadLater([alive = std::weak_ptr<int>(m_alive), this] {
    if (alive.lock()) reconnectToDefaultSink();
  });
}

void PulseSystemAudio::reconnectToDefaultSink() {
  if (!m_pulse) return;
  {
    PulseConnection::Lock lock(*m_pulse);
    if (!m_capturing) return;
    m_stream.close();
    if (const auto connected = connectToDefaultSink(); !connected) return streamLost(connected.error().description());
  }
  qCInfo(lcSystemAudio, "System audio follows the default output to %s", VELTO_TEXT(deviceDescription()));
  if (m_onOutputChange) m_onOutputChange();
}

}  // namespace velto
