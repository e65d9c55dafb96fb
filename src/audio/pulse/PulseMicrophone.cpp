#include "audio/pulse/PulseMicrophone.h"

#include "audio/MainThread.h"
#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

#include <algorithm>

namespace velto {

namespace {

// The server converts anything else to float for us.
AudioFormat formatOf(const pa_sample_spec& spec) {
  AudioFormat format{double(spec.rate), int(spec.channels), SampleFormat::float32};
  if (spec.format == PA_SAMPLE_S16LE) format.sampleFormat = SampleFormat::s16;
  else if (spec.format == PA_SAMPLE_S32LE) format.sampleFormat = SampleFormat::s32;
  return format;
}

pa_sample_spec specOf(const AudioFormat& format) {
  pa_sample_spec spec{};
  spec.format = format.sampleFormat == SampleFormat::s16   ? PA_SAMPLE_S16LE
                : format.sampleFormat == SampleFormat::s32 ? PA_SAMPLE_S32LE
                                                           : PA_SAMPLE_FLOAT32LE;
  spec.rate = std::uint32_t(format.sampleRate);
  spec.channels = std::uint8_t(format.channels);
  return spec;
}

}  // namespace

PulseMicrophone::PulseMicrophone(std::shared_ptr<PulseConnectionSource> connections)
    : m_connections(std::move(connections)) {
  m_stream.onReadable = [this] { readAvailable(); };
  m_stream.onFailed = [this] { reportConfigurationChange(); };
}

PulseMicrophone::~PulseMicrophone() { disconnect(); }

// Once the lock is released no callback of ours runs any more.
void PulseMicrophone::disconnect() {
  if (!m_pulse) return;
  {
    PulseConnection::Lock lock(*m_pulse);
    disconnectStream();
    m_pulse->removeListener(m_listener);
  }
  m_pulse.reset();
}

void PulseMicrophone::requestAccess(std::function<void(bool granted)> completion) {
  onMainThreadLater([completion = std::move(completion)] { completion(true); });
}

std::expected<void, PlatformError> PulseMicrophone::ensureConnected() {
  if (m_pulse) {
    PulseConnection::Lock lock(*m_pulse);
    if (m_pulse->isReady()) return {};
  }
  disconnect();
  auto opened = m_connections->connection();
  if (!opened) return std::unexpected(opened.error());
  m_pulse = std::move(*opened);
  PulseConnection::Lock lock(*m_pulse);
  m_listener = m_pulse->addListener({[this](const PulseConnection::Defaults& defaults) { defaultsChanged(defaults); },
                                     [this] { reportConfigurationChange(); }, nullptr});
  return {};
}

// The chosen source, else the default one; never the monitor of a sink (what
// PulseAudio falls back to when no input is left): recording the call audio
// twice is no microphone, so then there is none.
AudioFormat PulseMicrophone::inputFormat() {
  if (!ensureConnected()) return m_format.channels > 0 ? m_format : AudioFormat{48000, 1, SampleFormat::float32};
  PulseConnection::Lock lock(*m_pulse);
  m_sourceName.clear();
  std::optional<PulseConnection::SourceInfo> info;
  if (!m_chosen.empty()) info = m_pulse->sourceInfo(m_chosen);
  if (!info || info->isMonitor) {
    const auto defaults = m_pulse->defaults();
    info = defaults && !defaults->source.empty() ? m_pulse->sourceInfo(defaults->source) : std::nullopt;
  }
  if (info && !info->isMonitor) {
    m_sourceName = info->name;
    m_description = QString::fromStdString(info->description);
    m_format = formatOf(info->spec);
  }
  return m_format.channels > 0 ? m_format : AudioFormat{48000, 1, SampleFormat::float32};
}

void PulseMicrophone::installTap(std::uint32_t bufferFrames, TapBlock block) {
  auto install = [&] {
    m_bufferFrames = exactlyConvertibleFrames(bufferFrames, m_format.sampleRate);
    m_tap = std::move(block);
    m_pending.clear();
  };
  if (!m_pulse) return install();
  PulseConnection::Lock lock(*m_pulse);
  install();
}

void PulseMicrophone::removeTap() {
  if (!m_pulse) {
    m_tap = nullptr;
    return;
  }
  // Taps run on the loop thread with the lock held: once we hold it, none runs.
  PulseConnection::Lock lock(*m_pulse);
  m_tap = nullptr;
  m_pending.clear();
}

std::expected<void, PlatformError> PulseMicrophone::start() {
  if (auto connected = ensureConnected(); !connected) return connected;
  PulseConnection::Lock lock(*m_pulse);
  disconnectStream();
  m_changeReported = false;
  if (m_sourceName.empty() || m_format.channels <= 0) return std::unexpected(PlatformError{QStringLiteral("No microphone found")});

  // One fragment per tap buffer: fewer, larger wake-ups cost less.
  const auto fragmentBytes = m_bufferFrames * std::uint32_t(m_format.bytesPerFrame());
  if (auto opened = m_stream.open(*m_pulse, "Meeting microphone", specOf(m_format), m_sourceName, fragmentBytes); !opened) {
    m_changeReported = false;
    return opened;
  }
  return {};
}

// What the server delivered before the stop still reaches the tap, the last
// buffer shorter than the others.
void PulseMicrophone::stop() {
  if (!m_pulse) return;
  PulseConnection::Lock lock(*m_pulse);
  if (m_stream.isOpen()) {
    readAvailable();
    const auto frameBytes = std::size_t(m_format.bytesPerFrame());
    if (m_tap && frameBytes > 0 && m_pending.size() >= frameBytes)
      m_tap(MicBuffer{m_pending.data(), std::uint32_t(m_pending.size() / frameBytes), m_newestCaptured});
  }
  disconnectStream();
}

void PulseMicrophone::disconnectStream() {
  m_stream.close();
  m_pending.clear();
}

void PulseMicrophone::setConfigurationChangeHandler(std::function<void()> handler) {
  if (!m_pulse) {
    m_onConfigurationChange = std::move(handler);
    return;
  }
  PulseConnection::Lock lock(*m_pulse);  // the loop thread reads it
  m_onConfigurationChange = std::move(handler);
}

QString PulseMicrophone::deviceDescription() { return m_description; }

void PulseMicrophone::chooseDevice(const QString& name) {
  if (!m_pulse) {
    m_chosen = name.toStdString();
    return;
  }
  PulseConnection::Lock lock(*m_pulse);  // the loop thread reads it
  m_chosen = name.toStdString();
}

void PulseMicrophone::readAvailable() {
  const std::size_t bufferBytes = std::size_t(m_bufferFrames) * std::size_t(m_format.bytesPerFrame());
  m_stream.readInto(m_pending);
  // When it was read, less the stream's latency; the mix finds each source's
  // true place from the least late of many deliveries.
  m_newestCaptured = m_stream.isOpen() ? m_stream.newestCapturedAt(std::chrono::steady_clock::now())
                                       : std::chrono::steady_clock::now();
  if (!m_tap || bufferBytes == 0) {
    m_pending.clear();
    return;
  }
  // Each buffer ends as long before the newest sample as the frames after it last.
  const double rate = m_format.sampleRate > 0 ? m_format.sampleRate : 48000;
  const auto frameBytes = std::size_t(m_format.bytesPerFrame());
  std::size_t offset = 0;
  while (m_pending.size() - offset >= bufferBytes) {
    const std::size_t framesAfter = (m_pending.size() - offset - bufferBytes) / frameBytes;
    const auto end = m_newestCaptured - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(double(framesAfter) / rate));
    m_tap(MicBuffer{m_pending.data() + offset, m_bufferFrames, end});
    offset += bufferBytes;
  }
  m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
}

// The default source changed, or one appeared after the microphone was lost.
// The chosen source, while it is recorded, stays whatever the default does.
void PulseMicrophone::defaultsChanged(const PulseConnection::Defaults& defaults) {
  if (!m_tap || defaults.source.empty()) return;
  if (m_stream.isOpen() && !m_chosen.empty() && m_sourceName == m_chosen) return;
  if (!m_stream.isOpen() || m_sourceName != defaults.source) reportConfigurationChange();
}

void PulseMicrophone::reportConfigurationChange() {
  if (m_changeReported || !m_onConfigurationChange) return;
  m_changeReported = true;
  onMainThreadLater([alive = std::weak_ptr<int>(m_alive), this] {
    if (alive.lock() && m_onConfigurationChange) m_onConfigurationChange();
  });
}

}  // namespace velto
