#include "audio/MixPipeline.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velto {

MixPipeline::MixPipeline(std::shared_ptr<SerialQueue> fileQueue) : m_fileQueue(std::move(fileQueue)) {}

void MixPipeline::setConverter(std::unique_ptr<AudioConverter> converter) { m_converter = std::move(converter); }

void MixPipeline::processMicBuffer(const MicBuffer& buffer, const AudioFormat& inputFormat) {
  std::vector<float> samples;
  if (m_converter) {
    const double ratio = double(processingFormat().sampleRate) / inputFormat.sampleRate;
    const double wanted = double(buffer.frameLength) * ratio;
    // A rate that makes the capacity meaningless (0 Hz, absurd values) drops the buffer.
    if (!std::isfinite(wanted) || wanted < 1 || wanted > double(std::numeric_limits<std::uint32_t>::max())) return;
    const auto capacity = static_cast<std::uint32_t>(wanted);
    if (buffer.data == nullptr) return;
    samples.resize(capacity);
    auto converted = m_converter->convert(buffer, samples.data(), capacity);
    if (!converted) {
      qCCritical(lcAudioCapture, "Mic format conversion error: %s",
                 converted.error().text.isEmpty() ? "unknown" : VELTO_TEXT(converted.error().description()));
      return;
    }
    if (*converted == 0) return;
    samples.resize(*converted);
  } else {
    // Unconverted, only float samples at the processing rate can go into the file.
    if (buffer.data == nullptr || buffer.frameLength == 0 || inputFormat.channels <= 0 ||
        inputFormat.sampleFormat != SampleFormat::float32 || inputFormat.sampleRate != processingFormat().sampleRate)
      return;
    const auto* frames = static_cast<const float*>(buffer.data);
    const auto stride = std::size_t(inputFormat.channels);
    samples.resize(buffer.frameLength);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = frames[i * stride];
  }

  const auto n = std::uint32_t(samples.size());
  const float micLevel = level(samples);
  m_fileQueue->async([weak = weak_from_this(), micLevel, n, samples = std::move(samples)]() mutable {
    if (auto self = weak.lock()) {
      self->updateLevel(micLevel);
      self->mixAndWrite(n, std::move(samples));
    }
  });
}

void MixPipeline::handleSystemBuffer(const PcmBuffer& buffer) {
  if (buffer.channels.empty() || buffer.frameLength == 0) return;
  const std::vector<float>& first = buffer.channels.front();
  std::vector<float> samples(first.begin(), first.begin() + std::min<std::size_t>(buffer.frameLength, first.size()));
  m_fileQueue->async([weak = weak_from_this(), samples = std::move(samples)] {
    if (auto self = weak.lock()) self->appendSystemSamples(samples);
  });
}

void MixPipeline::updateLevel(float newLevel) { _currentLevel = newLevel; }

void MixPipeline::appendSystemSamples(const std::vector<float>& samples) {
  systemBuffer.insert(systemBuffer.end(), samples.begin(), samples.end());
  if (systemBuffer.size() > systemBufferLimit) {
    const std::size_t dropped = systemBuffer.size() - systemBufferLimit;
    systemBuffer.erase(systemBuffer.begin(), systemBuffer.begin() + std::ptrdiff_t(dropped));
    qCDebug(lcAudioCapture, "System buffer overflow: dropped %ld oldest samples", long(dropped));
  }
}

void MixPipeline::mixAndWrite(std::uint32_t n, std::vector<float> mic) {
  if (!outputFile || _writeFailed || mic.size() < n) return;
  // A plain sum: no gain, no clipping; values beyond ±1.0 go to the encoder as they are.
  const std::size_t k = std::min<std::size_t>(n, systemBuffer.size());
  for (std::size_t i = 0; i < k; ++i) mic[i] += systemBuffer[i];
  systemBuffer.erase(systemBuffer.begin(), systemBuffer.begin() + std::ptrdiff_t(k));
  if (auto written = outputFile->write(std::span<const float>(mic.data(), n)); !written) {
    // Every later write would fail too (a full disk, a folder gone): stop here and say so once.
    qCCritical(lcAudioCapture, "Mixed audio write error: %s", VELTO_TEXT(written.error().description()));
    _writeFailed = true;
    if (_onWriteFailed) _onWriteFailed(written.error().reason.isEmpty() ? written.error().description() : written.error().reason);
    return;
  }
  _samplesWritten += n;
}

void MixPipeline::setWriteFailureHandler(std::function<void(const QString& reason)> handler) {
  m_fileQueue->sync([&] { _onWriteFailed = std::move(handler); });
}

std::uint64_t MixPipeline::samplesWritten() const {
  std::uint64_t written = 0;
  m_fileQueue->sync([&] { written = _samplesWritten; });
  return written;
}

float MixPipeline::currentLevel() const {
  float result = initialLevel;
  m_fileQueue->sync([&] { result = _currentLevel; });
  return result;
}

void MixPipeline::openFile(std::unique_ptr<AudioFileWriter> writer) {
  m_fileQueue->sync([&] { outputFile = std::move(writer); });
}

void MixPipeline::closeFile() {
  m_fileQueue->sync([&] {
    systemBuffer.clear();
    outputFile.reset();
  });
}

std::size_t MixPipeline::systemBufferSize() const {
  std::size_t size = 0;
  m_fileQueue->sync([&] { size = systemBuffer.size(); });
  return size;
}

float MixPipeline::level(std::span<const float> samples) {
  if (samples.empty()) return initialLevel;
  float sumOfSquares = 0;
  for (float sample : samples) sumOfSquares += sample * sample;
  const float rms = std::sqrt(sumOfSquares / float(samples.size()));
  return 20.0f * std::log10(std::max(rms, 1e-10f));
}

}  // namespace velto
