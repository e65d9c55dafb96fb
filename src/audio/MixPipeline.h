#pragma once

#include "audio/AudioPlatform.h"
#include "audio/SerialQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace velto {

// The sample path of a recording: microphone buffers are converted to the
// processing format, metered and mixed one for one with the buffered system
// audio, then written. The microphone drives the file: every converted
// microphone sample becomes exactly one sample of the file, and system audio
// is added as far as it has arrived (alignment by arrival order alone).
//
// The audio threads (microphone tap, system-audio queue) only convert, copy
// and queue; the level, the system buffer and the file are touched only in
// blocks on the serial file queue. Queued blocks hold the pipeline weakly.
class MixPipeline : public std::enable_shared_from_this<MixPipeline> {
 public:
  static constexpr std::size_t systemBufferLimit = 32000;  // two seconds at 16 kHz
  static constexpr float initialLevel = -160.0f;

  explicit MixPipeline(std::shared_ptr<SerialQueue> fileQueue);

  SerialQueue& fileQueue() const { return *m_fileQueue; }

  // Replaced only while no tap is installed; none means buffers are used as
  // they come (then only buffers already in the processing format are).
  void setConverter(std::unique_ptr<AudioConverter> converter);

  // Audio threads; both return at once.
  void processMicBuffer(const MicBuffer& buffer, const AudioFormat& inputFormat);
  void handleSystemBuffer(const PcmBuffer& buffer);

  // The three steps, each run as one block on the file queue.
  void updateLevel(float level);
  void appendSystemSamples(const std::vector<float>& samples);
  void mixAndWrite(std::uint32_t n, std::vector<float> mic);

  // Called on the file queue, once, with the reason of the first failed write;
  // after it nothing more is written. Set before the first buffer.
  void setWriteFailureHandler(std::function<void(const QString& reason)> handler);

  // Synchronous on the file queue, so any thread may call them.
  float currentLevel() const;
  std::uint64_t samplesWritten() const;
  void openFile(std::unique_ptr<AudioFileWriter> writer);
  // Runs after every block queued before it: empties the system buffer and
  // releases (and so completes) the file.
  void closeFile();
  std::size_t systemBufferSize() const;

  // RMS level in dB: 20·log10(max(rms, 1e-10)), squares summed in float in order.
  static float level(std::span<const float> samples);

 private:
  std::shared_ptr<SerialQueue> m_fileQueue;
  std::unique_ptr<AudioConverter> m_converter;

  // Only on the file queue.
  float _currentLevel = initialLevel;
  std::vector<float> systemBuffer;
  std::unique_ptr<AudioFileWriter> outputFile;
  std::uint64_t _samplesWritten = 0;
  bool _writeFailed = false;
  std::function<void(const QString&)> _onWriteFailed;
};

}  // namespace velto
