#pragma once

#include "audio/AudioErrors.h"
#include "audio/AudioFormat.h"
#include "audio/MicrophoneCleaner.h"
#include "audio/PcmBuffer.h"
#include "audio/RecordingStreams.h"
#include "config/InputDevice.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

#include <QList>

// The seams between the recorder and the machine. A back end (PulseAudio on
// Linux, fakes in tests) implements the microphone and the system-audio
// source; the converter and the file writer default to FFmpeg.
//
// Threads: every completion runs on the main thread, as does the
// configuration-change handler. Tap blocks, audio handlers and stream-error
// callbacks run on the back end's own threads. Once a source's destructor has returned, none of its
// callbacks runs any more and none is still running.

namespace velto {

// Microphone authorisation, numbered as the platforms number it.
enum class MicAuthorization : long { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

// The microphone: one source per recording.
class MicrophoneSource {
 public:
  // Called on the capture thread with each buffer, in the format of
  // inputFormat() at the time the tap was installed. Must not block.
  using TapBlock = std::function<void(const MicBuffer&)>;

  virtual ~MicrophoneSource() = default;

  virtual MicAuthorization authorizationStatus() = 0;
  // Completes once, on the main thread: asks the user if undecided, else answers at once.
  virtual void requestAccess(std::function<void(bool granted)> completion) = 0;

  virtual AudioFormat inputFormat() = 0;
  // `bufferFrames` is a request. The pipeline converts each buffer into at
  // most frames × 16000 / rate samples, truncated, and the resampler keeps
  // the fraction; a back end that delivers whole tenths of a second (4800
  // frames at 48 kHz, 4410 at 44.1 kHz) lets nothing pile up there.
  virtual void installTap(std::uint32_t bufferFrames, TapBlock block) = 0;
  // Once this returns, the tap block is not running and never runs again.
  virtual void removeTap() = 0;
  // Prepares and starts capturing; may be called again after a configuration change.
  virtual std::expected<void, PlatformError> start() = 0;
  virtual void stop() = 0;

  // Called on the main thread after the input hardware changed (default
  // source switched, source removed, stream failed). The handler restarts
  // this source in place (removeTap, installTap, start).
  virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;

  // What the user calls the device being recorded ("Built-in Microphone"); main thread.
  virtual QString deviceDescription() { return {}; }

  // Before start: the input to record, a name from AudioPlatform::microphones(),
  // or empty to follow the system's default. While the chosen input is not
  // there the default is recorded.
  virtual void chooseDevice(const QString& name) { (void)name; }
};

// The audio the computer plays, delivered in the requested output format
// (the processing format) one buffer at a time on its own serial queue.
class SystemAudioSource {
 public:
  using AudioHandler = std::function<void(const PcmBuffer&)>;
  using Completion = std::function<void(std::expected<void, SystemAudioError>)>;

  virtual ~SystemAudioSource() = default;

  virtual void start(Completion completion) = 0;
  // Safe before start, twice, and after the stream ended by itself.
  virtual void stop(Completion completion) = 0;
  // Called on a back-end thread when the stream ends without stop().
  virtual void setStreamErrorHandler(std::function<void(const SystemAudioError&)> handler) = 0;
  // Called on the main thread after the stream moved to another output (the
  // default output changed). Set before start.
  virtual void setOutputChangeHandler(std::function<void()> handler) { (void)handler; }

  // What the user calls the output being recorded ("Speakers"); main thread.
  virtual QString deviceDescription() { return {}; }
};

// Converts captured microphone buffers to the processing format, keeping
// its resampling state from one buffer to the next.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  // Consumes the whole buffer and writes at most `capacity` frames to `out`;
  // returns the number written. Anything beyond stays for the next call.
  virtual std::expected<std::uint32_t, PlatformError> convert(const MicBuffer& in, float* out,
                                                              std::uint32_t capacity) = 0;
};

// The recording file: accepts samples in the processing format and encodes them.
// The file is complete once the writer is destroyed.
class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;
  virtual std::expected<void, PlatformError> write(std::span<const float> samples) = 0;
};

// Everything the recorder makes on the machine.
class AudioPlatform {
 public:
  virtual ~AudioPlatform() = default;

  virtual std::unique_ptr<MicrophoneSource> makeMicrophone() = 0;
  virtual std::unique_ptr<SystemAudioSource> makeSystemAudioSource(const AudioFormat& outputFormat,
                                                                   SystemAudioSource::AudioHandler handler) = 0;
  // The inputs that can be the microphone (never what an output plays), in
  // the system's order; empty when it cannot tell. Main thread.
  virtual QList<InputDevice> microphones() { return {}; }
  // Watches the audio server's recording streams, calling `changed` with
  // all of them now and after every change; none where the back end cannot.
  virtual std::unique_ptr<RecordingStreamWatch> watchRecordingStreams(RecordingStreamsChanged changed) {
    (void)changed;
    return nullptr;
  }
  // Asks the user for leave to capture what the computer plays, where the
  // system wants that asked, and completes on the main thread with the
  // answer. The default needs no one's leave: it answers yes.
  virtual void askToCaptureSystemAudio(std::function<void(bool granted)> answer);
  // How long the sources may gather audio between deliveries: short while
  // someone watches the levels, longer to wake less often. Main thread.
  virtual void setDeliveryInterval(std::chrono::milliseconds interval) { (void)interval; }

  // A converter from `from` to the processing format; none when the formats
  // already match or the format cannot be converted.
  virtual std::unique_ptr<AudioConverter> makeConverter(const AudioFormat& from);
  // What cleans the microphone before the mix (the build's, by default);
  // none leaves it as captured.
  virtual std::unique_ptr<MicrophoneCleaner> makeMicrophoneCleaner(const MicrophoneCleaner::Settings& settings) {
    return defaultMicrophoneCleaner(settings);
  }
  // Creates the file at `path` at once.
  virtual std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> createWriter(const QString& path);

  // The clock the sources' capture times are on; the recording file follows it. Any thread.
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }
};

// The audio back end this build is made with (PulseAudio on Linux); one that
// fails every start where the build has none.
std::shared_ptr<AudioPlatform> makeAudioPlatform();

}  // namespace velto
