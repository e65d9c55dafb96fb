#pragma once

#include "audio/AudioPlatform.h"
#include "audio/SerialQueue.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velto::test {

struct FakeAudioPlatform;

// A microphone the test drives: deliver() plays the audio thread.
class FakeMicrophone final : public MicrophoneSource {
 public:
  explicit FakeMicrophone(FakeAudioPlatform& platform) : m_platform(platform) {}
  ~FakeMicrophone() override;

  MicAuthorization authorizationStatus() override;
  void requestAccess(std::function<void(bool)> completion) override;
  AudioFormat inputFormat() override;
  void installTap(std::uint32_t bufferFrames, TapBlock block) override;
  void removeTap() override;
  std::expected<void, PlatformError> start() override;
  void stop() override;
  void setConfigurationChangeHandler(std::function<void()> handler) override;
  void chooseDevice(const QString& name) override { chosenDevice = name; }

  // Calls the tap with one buffer, if a tap is installed.
  void deliver(const MicBuffer& buffer);
  // Plays the back end noticing a hardware change (on the main thread).
  void changeConfiguration();

  std::uint32_t tapFrames = 0;
  bool running = false;
  QString chosenDevice;

 private:
  FakeAudioPlatform& m_platform;
  std::mutex m_tapMutex;  // deliver() may run on a test "audio" thread
  TapBlock m_tap;
  std::function<void()> m_configurationChanged;
};

// System audio delivered on its own serial queue, as the real source does.
class FakeSystemAudio final : public SystemAudioSource {
 public:
  FakeSystemAudio(FakeAudioPlatform& platform, AudioHandler handler);
  ~FakeSystemAudio() override;

  void start(Completion completion) override;
  void stop(Completion completion) override;
  void setStreamErrorHandler(std::function<void(const SystemAudioError&)> handler) override;

  // Hands samples to the recorder on the "com.velto.meet.systemaudio" queue
  // and waits until they were handed over.
  void deliver(const std::vector<float>& samples, std::chrono::steady_clock::time_point capturedEnd = {});
  // The stream ends by itself; the error callback runs on another thread.
  void loseStream(const SystemAudioError& error);

  AudioFormat outputFormat;

 private:
  FakeAudioPlatform& m_platform;
  AudioHandler m_handler;
  std::function<void(const SystemAudioError&)> m_streamError;
  SerialQueue m_queue{"com.velto.meet.systemaudio"};
};

// Collects what the recorder writes (on the file queue).
class MemoryWriter final : public AudioFileWriter {
 public:
  explicit MemoryWriter(std::shared_ptr<std::vector<float>> samples) : m_samples(std::move(samples)) {}
  std::expected<void, PlatformError> write(std::span<const float> samples) override;
  std::shared_ptr<std::vector<float>> m_samples;
  std::optional<PlatformError> failure;
  std::size_t failAfter = SIZE_MAX;  // a disk that fills up: writes fail once this many samples are in
  std::optional<PlatformError> writeFailure;
};

// Every knob a test needs. Unset knobs give the happy path. The converter
// is the real one; the writer is the real AAC writer unless memoryWriter is set.
struct FakeAudioPlatform final : AudioPlatform {
  MicAuthorization authorization = MicAuthorization::authorized;
  bool grantAccess = true;
  int accessRequests = 0;
  AudioFormat micFormat{48000, 2, SampleFormat::float32};
  std::optional<PlatformError> micStartError;
  std::optional<PlatformError> micRestartError;
  int micStarts = 0;
  bool noMicrophone = false;  // the back end finds no capture device
  std::optional<SystemAudioError> systemStartError;
  bool holdSystemStart = false;  // keep the start pending in heldSystemStart
  SystemAudioSource::Completion heldSystemStart;
  std::optional<SystemAudioError> systemStopError;
  std::optional<PlatformError> writerError;
  // With memoryWriter: every write fails with writeFailure once this many samples are in.
  std::size_t failWritesAfter = SIZE_MAX;
  PlatformError writeFailure{QStringLiteral("Cannot write the recording file: No space left on device"),
                             QStringLiteral("No space left on device")};
  bool systemAudioAllowed = true;  // the user's answer when asked
  int systemAudioQuestions = 0;
  QList<InputDevice> inputs;  // what microphones() lists
  // When set, files are not encoded: the samples land here.
  std::shared_ptr<std::vector<float>> memoryWriter;

  FakeMicrophone* microphone = nullptr;  // the live ones, or null
  std::function<void()> lastConfigurationHandler;  // outlives the microphone
  FakeSystemAudio* system = nullptr;
  int systemSourcesMade = 0;

  // A clock the test moves: once set, now() stands still until set again.
  // Times are in seconds from a fixed origin, where a test's recording starts.
  static std::chrono::steady_clock::time_point at(double seconds) {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  }
  void setTime(double seconds) {
    m_seconds = seconds;
    m_fakeTime = at(seconds).time_since_epoch().count();
    m_clockSet = true;
  }
  void advanceTime(double seconds) { setTime(m_seconds + seconds); }
  std::chrono::steady_clock::time_point now() const override {
    return m_clockSet ? std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_fakeTime.load()))
                      : std::chrono::steady_clock::now();
  }
  double m_seconds = 0;
  std::atomic<bool> m_clockSet = false;
  std::atomic<std::chrono::steady_clock::rep> m_fakeTime = 0;

  std::unique_ptr<MicrophoneSource> makeMicrophone() override;
  std::unique_ptr<SystemAudioSource> makeSystemAudioSource(const AudioFormat& outputFormat,
                                                           SystemAudioSource::AudioHandler handler) override;
  void askToCaptureSystemAudio(std::function<void(bool granted)> answer) override;
  QList<InputDevice> microphones() override { return inputs; }

  // The microphone is mixed as captured unless a test asks for the build's cleaner.
  bool realCleaner = false;
  std::optional<MicrophoneCleaner::Settings> cleaningAsked;  // what the last recording asked for
  std::unique_ptr<MicrophoneCleaner> makeMicrophoneCleaner(const MicrophoneCleaner::Settings& settings) override {
    cleaningAsked = settings;
    return realCleaner ? defaultMicrophoneCleaner(settings) : nullptr;
  }

  // The recording streams the server lists: listStreams() plays a change.
  std::unique_ptr<RecordingStreamWatch> watchRecordingStreams(RecordingStreamsChanged changed) override {
    streamsChanged = std::move(changed);
    if (streamsChanged) streamsChanged(QList<RecordingStream>{});
    return std::make_unique<RecordingStreamWatch>();
  }
  void listStreams(const std::optional<QList<RecordingStream>>& streams) {
    if (streamsChanged) streamsChanged(streams);
  }
  RecordingStreamsChanged streamsChanged;
  std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> createWriter(const QString& path) override;
};

// Interleaved float frames of a sine at `frequency` (same value in every channel).
std::vector<float> sineFrames(double frequency, double sampleRate, int channels, std::size_t frames,
                              std::size_t startFrame = 0, float amplitude = 0.5f);

}  // namespace velto::test
