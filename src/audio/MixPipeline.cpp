/*
 * Carries both sides of a recording from their capture threads into the file. Microphone buffers
 * are converted, or have their first channel taken when already at the processing rate. They then
 * go, like system-audio buffers, through addToMix into the TimedMix guarded by m_mixMutex, with
 * levels and silence checked on the way. A timer on the file queue, started by openFile, calls
 * writeDue, which takes timed pieces, sums them through MixDown and writes them. closeFile stops
 * that timer and writes the rest; until openFile, samples are dropped.
 */
#include "audio/MixPipeline.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velto {

MixPipeline::MixPipeline(std::shared_ptr<SerialQueue> fileQueue, Now now)
    : m_fileQueue(std::move(fileQueue)), m_now(std::move(now)) {}

// Ends the file queue's periodic writes; each tick also checks, through its weak pointer, that
// this object still exists.
MixPipeline::~MixPipeline() { m_fileQueue->stopTimer(); }

void MixPipeline::setConverter(std::unique_ptr<AudioConverter> converter) { m_converter = std::move(converter); }

void MixPipeline::processMicBuffer(const MicBuffer& buffer, const AudioFormat& inputFormat) {
  std::size_t count = 0;
  if (m_converter) {
    // With 4800 frames at 48000 Hz the ratio is 1/3, so capacity is 1600; 1000 frames at 44100 Hz
    // give 362.8, so 362.
    const double ratio = double(processingFormat().sampleRate) / inputFormat.sampleRate;
    const double wanted = double(buffer.frameLength) * ratio;
    // A rate that makes the capacity meaningless (0 Hz, absurd values) drops the buffer.
    if (!std::isfinite(wanted) || wanted < 1 || wanted > double(std::numeric_limits<std::uint32_t>::max())) return;
    const auto capacity = static_cast<std::uint32_t>(wanted);
    if (buffer.data == nullptr) return;
    // The scratch buffer only grows and is reused for every buffer on the capture thread.
    if (m_converted.size() < capacity) m_converted.resize(capacity);
    auto converted = m_converter->convert(buffer, m_converted.data(), capacity);
    // A failed conversion loses just this buffer; the recording goes on.
    if (!converted) {
      qCWarning(lcAudioCapture, "Mic format conversion error: %s",
                 converted.error().text.isEmpty() ? "unknown" : VELTO_TEXT(converted.error().description()));
      return;
    }
    count = *converted;
  } else {
    // Unconverted, only float samples at the processing rate can go into the file.
    if (buffer.data == nullptr || buffer.frameLength == 0 || inputFormat.channels <= 0 ||
        inputFormat.sampleFormat != SampleFormat::float32 || inputFormat.sampleRate != processingFormat().sampleRate)
      return;
    const auto* frames = static_cast<const float*>(buffer.data);
    const auto stride = std::size_t(inputFormat.channels);
    count = buffer.frameLength;
    if (m_converted.size() < count) m_converted.resize(count);
    // Only the first channel of each interleaved frame is kept: for stereo, frames[0], frames[2],
    // and so on.
    for (std::size_t i = 0; i < count; ++i) m_converted[i] = frames[i * stride];
  }
  // The converter may write nothing while it holds back a fraction, and then there is nothing to
  // mix.
  if (count == 0) return;
  addToMix(std::span<const float>(m_converted.data(), count), buffer.capturedEnd, true);
}

void MixPipeline::handleSystemBuffer(const PcmBuffer& buffer) {
  // The length is clamped to the samples actually stored, in case frameLength claims more.
  addToMix(std::span<const float>(buffer.samples.data(), std::min<std::size_t>(buffer.frameLength, buffer.samples.size())),
           buffer.capturedEnd, false);
}

void MixPipeline::addToMix(std::span<const float> samples, Clock::time_point capturedEnd, bool microphone) {
  if (samples.empty()) return;
  const float sampleLevel = level(samples);
  (microphone ? m_microphoneLevel : m_callAudioLevel).store(sampleLevel, std::memory_order_relaxed);
  const double seconds = double(samples.size()) / processingFormat().sampleRate;
  const Clock::time_point arrived = m_now();
  const bool timed = capturedEnd != Clock::time_point{};  // else only its arrival is known
  if (!timed) capturedEnd = arrived;

  std::size_t dropped = 0;
  SilenceWatch::Alert alert = SilenceWatch::Alert::none;
  {
    std::lock_guard lock(m_mixMutex);
    // Before openFile, after closeFile or after a failed write, the samples go nowhere here,
    // though the level above was still stored.
    if (!m_mix) return;
    if (microphone) {
      // The result is how many of the oldest samples the mix discarded to make room.
      dropped = m_mix->addMicrophone(samples, capturedEnd, arrived, timed);
      // A microphone muted during a pause is no fault of the recording.
      if (!m_mix->isPaused()) alert = m_silence.microphone(sampleLevel, seconds);
    } else {
      dropped = m_mix->addCallAudio(samples, capturedEnd, arrived, timed);
      // The call side's silence watch runs even while paused.
      m_silence.callAudio(sampleLevel);
    }
  }
  m_samplesHeard.fetch_add(samples.size(), std::memory_order_relaxed);
  (microphone ? m_microphoneCapturedUpTo : m_callAudioCapturedUpTo).store(capturedEnd.time_since_epoch().count());
  if (dropped > 0)
    qCDebug(lcAudioCapture, "%s buffer overflow: dropped %ld oldest samples", microphone ? "Microphone" : "System",
            long(dropped));
  // The handler is called outside the lock, on the capture thread.
  if (alert != SilenceWatch::Alert::none && m_onSilence) m_onSilence(alert);
}

void MixPipeline::setWriteFailureHandler(std::function<void(const QString& reason)> handler) {
  // Set on the file queue so it cannot race with writeUntil reading it; the capture by reference
  // holds because sync waits.
  m_fileQueue->sync([&] { m_onWriteFailed = std::move(handler); });
}

void MixPipeline::setSilenceHandler(std::function<void(SilenceWatch::Alert)> handler) { m_onSilence = std::move(handler); }

void MixPipeline::openFile(std::unique_ptr<AudioFileWriter> writer, std::unique_ptr<MicrophoneCleaner> cleaner) {
  // The writer, mixdown and mix are all set on the file queue, so writeUntil never sees a
  // half-open file; m_mix also takes the mutex because capture threads read it.
  m_fileQueue->sync([&] {
    m_outputFile = std::move(writer);
    m_mixDown.emplace(std::move(cleaner));
    std::lock_guard lock(m_mixMutex);
    m_mix.emplace(m_now());
    m_silence = {};
  });
  // The weak pointer makes a tick do nothing once the pipeline is gone.
  m_fileQueue->every(writeInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->writeDue();
  });
}

void MixPipeline::writeDue() {
  Clock::time_point until;
  {
    std::lock_guard lock(m_mixMutex);
    if (!m_mix) return;
    // The mix decides from the current time how far it can be written; the mutex is released
    // before the slow work of writing.
    until = m_mix->writableUntil(m_now());
  }
  writeUntil(until);
}

void MixPipeline::writeUntil(Clock::time_point until, bool last) {
  while (m_outputFile && m_mixDown && !m_writeFailed) {
    TimedMix::Piece piece;
    {
      std::lock_guard lock(m_mixMutex);
      if (!m_mix) return;
      // The mutex is held only to take a piece; summing and encoding run without it, so capture
      // threads are not held up.
      piece = m_mix->take(until, m_mixDown->frameSamples(), last);
    }
    // An empty piece means nothing more is due up to `until`.
    if (piece.empty()) return;
    const std::span<const float> due = m_mixDown->sum(piece.microphone, piece.callAudio);
    if (auto written = m_outputFile->write(due); !written) {
      // Every later write would fail too (a full disk, a folder gone): stop here and say so once.
      qCCritical(lcAudioCapture, "Mixed audio write error: %s", VELTO_TEXT(written.error().description()));
      // m_writeFailed stays set, so every later writeUntil does nothing.
      m_writeFailed = true;
      {
        std::lock_guard lock(m_mixMutex);
        m_mix.reset();  // nothing more gathers for a file that takes nothing
      }
      // The system's own words are preferred when known, else the error's description.
      if (m_onWriteFailed) m_onWriteFailed(written.error().reason.isEmpty() ? written.error().description() : written.error().reason);
      return;
    }
    // Counted only once a write has succeeded.
    m_samplesWritten += due.size();
  }
}

void MixPipeline::closeFile(Clock::time_point until) {
  // The timer stops first, so no later tick runs writeDue on a file that is being closed.
  m_fileQueue->stopTimer();
  m_fileQueue->sync([&] {
    // last = true lets the mix give up its final partial piece.
    writeUntil(until, true);
    {
      std::lock_guard lock(m_mixMutex);
      if (m_mix)
        qCInfo(lcAudioCapture, "Followed the clock: microphone %+ld samples, call audio %+ld samples",
               long(m_mix->microphone().adjusted()), long(m_mix->callAudio().adjusted()));
      // Reset under the mutex so capture threads see the mix gone and drop new samples.
      m_mix.reset();
    }
    m_mixDown.reset();
    // Destroying the writer completes the file.
    m_outputFile.reset();
  });
}

void MixPipeline::pause() {
  std::lock_guard lock(m_mixMutex);
  if (m_mix) m_mix->pause(m_now());
}

void MixPipeline::resume() {
  std::lock_guard lock(m_mixMutex);
  if (m_mix) m_mix->resume(m_now());
}

bool MixPipeline::isPaused() const {
  std::lock_guard lock(m_mixMutex);
  return m_mix && m_mix->isPaused();
}

void MixPipeline::restartCleaner() {
  // Queued without waiting; if the pipeline is gone, or no file is open, it does nothing.
  m_fileQueue->async([weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->m_mixDown) self->m_mixDown->restartCleaner();
  });
}

std::uint64_t MixPipeline::samplesWritten() const {
  std::uint64_t written = 0;
  // Read on the file queue, the only place m_samplesWritten changes.
  m_fileQueue->sync([&] { written = m_samplesWritten; });
  return written;
}

float MixPipeline::level(std::span<const float> samples) {
  if (samples.empty()) return initialLevel;
  float sumOfSquares = 0;
  for (float sample : samples) sumOfSquares += sample * sample;
  const float rms = std::sqrt(sumOfSquares / float(samples.size()));
  // RMS in dBFS, with a floor of 1e-10 so silence gives −200 dB instead of −infinity; a constant
  // 0.1 gives −20 dB.
  return 20.0f * std::log10(std::max(rms, 1e-10f));
}

}  // namespace velto
