#pragma once

#include "audio/AudioPlatform.h"
#include "audio/MixDown.h"
#include "audio/SerialQueue.h"
#include "audio/SilenceWatch.h"
#include "audio/TimedMix.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velto {

// The sample path of a recording. The audio threads convert the microphone's
// buffers to the processing format, meter both sources and hand their
// samples to the TimedMix, each at the moment it was captured; every
// `writeInterval` the file queue writes what is due. The clock drives the
// file, so it grows with the time recorded even while a source (or the whole
// audio server) delivers nothing.
//
// The mix is shared between the audio threads and the file queue under one
// short lock, held to place a delivery or to take a piece out; the piece is
// cleaned and summed (MixDown) on the file queue outside it. The levels are
// atomics any thread reads without waiting; the file is touched only on the
// file queue. Queued blocks hold the pipeline weakly.
class MixPipeline : public std::enable_shared_from_this<MixPipeline> {
 public:
  using Clock = TimedMix::Clock;
  using Now = std::function<Clock::time_point()>;
  static constexpr float initialLevel = -160.0f;
  static constexpr std::chrono::milliseconds writeInterval{250};

  // `now` is the clock the file follows (tests pass their own).
  explicit MixPipeline(std::shared_ptr<SerialQueue> fileQueue, Now now = &Clock::now);
  ~MixPipeline();

  SerialQueue& fileQueue() const { return *m_fileQueue; }

  // Replaced only while no tap is installed; none means buffers are used as
  // they come (then only buffers already in the processing format are).
  void setConverter(std::unique_ptr<AudioConverter> converter);

  // Audio threads; both return at once. Audio before openFile() or after
  // closeFile() is metered but goes nowhere.
  void processMicBuffer(const MicBuffer& buffer, const AudioFormat& inputFormat);
  void handleSystemBuffer(const PcmBuffer& buffer);

  // Called on the file queue, once, with the reason of the first failed write;
  // after it nothing more is written. Set before the first buffer.
  void setWriteFailureHandler(std::function<void(const QString& reason)> handler);
  // Called on the audio thread that noticed it when a side went quiet. Set before openFile().
  void setSilenceHandler(std::function<void(SilenceWatch::Alert)> handler);

  // Starts the file's clock now: from here on the file grows with time. The
  // microphone goes through `cleaner` before it is mixed (none: as captured).
  void openFile(std::unique_ptr<AudioFileWriter> writer, std::unique_ptr<MicrophoneCleaner> cleaner = nullptr);
  // Writes everything up to `until` (what the sources delivered for it;
  // silence where they did not) and releases, so completes, the file. Runs
  // after every block queued before it.
  void closeFile(Clock::time_point until);
  void closeFile() { closeFile(m_now()); }
  // The way from the speakers to the microphone changed (another output or
  // microphone, the call audio back after a loss): the cleaner learns the
  // echo anew. Returns at once.
  void restartCleaner();

  // From now until resume(), nothing the sources deliver reaches the file,
  // which goes on afterwards as if the pause had not been (see
  // TimedMix::pause). The sources keep running and are metered. Any thread;
  // returns at once.
  void pause();
  void resume();
  bool isPaused() const;

  // The last levels in dB (-160 before the first buffer); any thread, never waits.
  float microphoneLevel() const { return m_microphoneLevel.load(std::memory_order_relaxed); }
  float callAudioLevel() const { return m_callAudioLevel.load(std::memory_order_relaxed); }
  // The capture time of the newest sample a source delivered while the file
  // was open (the epoch before any); any thread, never waits.
  Clock::time_point capturedUpTo(bool microphone) const {
    return Clock::time_point(Clock::duration((microphone ? m_microphoneCapturedUpTo : m_callAudioCapturedUpTo).load()));
  }
  // Samples the sources delivered while the file was open; any thread.
  std::uint64_t samplesHeard() const { return m_samplesHeard.load(std::memory_order_relaxed); }
  // Samples in the file so far; synchronous on the file queue.
  std::uint64_t samplesWritten() const;

  // RMS level in dB: 20·log10(max(rms, 1e-10)), squares summed in float in order.
  static float level(std::span<const float> samples);

 private:
  void addToMix(std::span<const float> samples, Clock::time_point capturedEnd, bool microphone);
  void writeDue();                          // file queue, every writeInterval
  // `last`: the file ends at `until`, frames or not.
  void writeUntil(Clock::time_point until, bool last = false);  // file queue

  std::shared_ptr<SerialQueue> m_fileQueue;
  Now m_now;
  std::unique_ptr<AudioConverter> m_converter;
  std::vector<float> m_converted;  // the tap thread's, grown only for a larger buffer

  std::atomic<float> m_microphoneLevel{initialLevel};
  std::atomic<float> m_callAudioLevel{initialLevel};
  std::atomic<std::uint64_t> m_samplesHeard{0};
  std::atomic<Clock::rep> m_microphoneCapturedUpTo{0};
  std::atomic<Clock::rep> m_callAudioCapturedUpTo{0};
  std::function<void(SilenceWatch::Alert)> m_onSilence;

  mutable std::mutex m_mixMutex;  // guards the two below
  std::optional<TimedMix> m_mix;  // while the file is open
  SilenceWatch m_silence;

  // Only on the file queue.
  std::unique_ptr<AudioFileWriter> m_outputFile;
  std::optional<MixDown> m_mixDown;  // while the file is open
  std::uint64_t m_samplesWritten = 0;
  bool m_writeFailed = false;
  std::function<void(const QString&)> m_onWriteFailed;
};

}  // namespace velto
