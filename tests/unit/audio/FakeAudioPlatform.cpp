/*
 * Provides fakes of the microphone, the system-audio source and the file writer, steered through
 * FakeAudioPlatform's public fields. Each fake holds a reference to the platform, reads its
 * settings (permission answers, errors to return) and counts what was asked of it. makeMicrophone
 * and makeSystemAudioSource register the newest fake in the platform's microphone and system
 * pointers, and the destructors clear those pointers only while they still point at themselves.
 * Tests push audio with deliver and raise events with changeConfiguration and loseStream. Answers
 * to access requests, starts and stops go out through onMainThreadLater, so they arrive after the
 * call returns.
 */
#include "FakeAudioPlatform.h"

#include "audio/MainThread.h"

#include <QFile>

#include <cmath>
#include <numbers>
#include <thread>

namespace velto::test {

// Only clears the pointer when this is still the registered microphone, so destroying an older
// fake leaves a newer one registered.
FakeMicrophone::~FakeMicrophone() {
  if (m_platform.microphone == this) m_platform.microphone = nullptr;
}

MicAuthorization FakeMicrophone::authorizationStatus() { return m_platform.authorization; }

void FakeMicrophone::requestAccess(std::function<void(bool)> completion) {
  ++m_platform.accessRequests;
  // The answer is captured when the request is made; changing grantAccess afterwards does not
  // change it.
  onMainThreadLater([completion, granted = m_platform.grantAccess] { completion(granted); });
}

AudioFormat FakeMicrophone::inputFormat() { return m_platform.micFormat; }

// deliver takes the same mutex, so a tap being replaced or removed waits for any delivery in
// progress, and tapFrames records the size that was asked for.
void FakeMicrophone::installTap(std::uint32_t bufferFrames, TapBlock block) {
  std::lock_guard lock(m_tapMutex);
  tapFrames = bufferFrames;
  m_tap = std::move(block);
}

void FakeMicrophone::removeTap() {
  std::lock_guard lock(m_tapMutex);
  m_tap = nullptr;
}

std::expected<void, PlatformError> FakeMicrophone::start() {
  // The first start uses micStartError and every later one uses micRestartError. A failing start
  // leaves running as it was.
  const bool restart = m_platform.micStarts++ > 0;
  const std::optional<PlatformError>& error = restart ? m_platform.micRestartError : m_platform.micStartError;
  if (error) return std::unexpected(*error);
  running = true;
  return {};
}

void FakeMicrophone::stop() { running = false; }

void FakeMicrophone::setConfigurationChangeHandler(std::function<void()> handler) {
  // Also kept on the platform, so a test can reach the handler through the platform.
  m_platform.lastConfigurationHandler = handler;
  m_configurationChanged = std::move(handler);
}

void FakeMicrophone::deliver(const MicBuffer& buffer) {
  std::lock_guard lock(m_tapMutex);
  if (m_tap) m_tap(buffer);
}

void FakeMicrophone::changeConfiguration() {
  // Runs the handler directly on the calling thread.
  if (m_configurationChanged) m_configurationChanged();
}

FakeSystemAudio::FakeSystemAudio(FakeAudioPlatform& platform, AudioHandler handler)
    : m_platform(platform), m_handler(std::move(handler)) {}

FakeSystemAudio::~FakeSystemAudio() {
  if (m_platform.system == this) m_platform.system = nullptr;
}

void FakeSystemAudio::start(Completion completion) {
  // With holdSystemStart set, the completion is parked in heldSystemStart for the test to answer
  // later; nothing here answers it.
  if (m_platform.holdSystemStart) {
    m_platform.heldSystemStart = std::move(completion);
    return;
  }
  std::expected<void, SystemAudioError> result;
  if (m_platform.systemStartError) result = std::unexpected(*m_platform.systemStartError);
  onMainThreadLater([completion, result] { completion(result); });
}

void FakeSystemAudio::stop(Completion completion) {
  std::expected<void, SystemAudioError> result;
  if (m_platform.systemStopError) result = std::unexpected(*m_platform.systemStopError);
  onMainThreadLater([completion, result] { completion(result); });
}

void FakeSystemAudio::setStreamErrorHandler(std::function<void(const SystemAudioError&)> handler) {
  m_streamError = std::move(handler);
}

void FakeSystemAudio::deliver(const std::vector<float>& samples, std::chrono::steady_clock::time_point capturedEnd) {
  m_queue.sync([&] {
    // The byte count is four per float and the frame count equals the sample count, so each float
    // is passed as one frame.
    deliverSystemAudioBlock(samples.data(), samples.size() * sizeof(float), std::uint32_t(samples.size()),
                            outputFormat, m_handler, capturedEnd);
  });
}

void FakeSystemAudio::loseStream(const SystemAudioError& error) {
  // The handler runs on a separate thread, so it is not called from the main thread. The join
  // makes loseStream return only after the handler has finished, and keeps error alive for the
  // reference capture.
  std::thread delegateThread([&] {
    if (m_streamError) m_streamError(error);
  });
  delegateThread.join();
}

std::expected<void, PlatformError> MemoryWriter::write(std::span<const float> samples) {
  // failure rejects every write. Otherwise, when writeFailure is set, a write that would take the
  // total past failAfter is rejected whole: with failAfter 1000 and 900 stored, 200 more fail and
  // nothing is appended.
  if (failure) return std::unexpected(*failure);
  if (m_samples->size() + samples.size() > failAfter && writeFailure) return std::unexpected(*writeFailure);
  m_samples->insert(m_samples->end(), samples.begin(), samples.end());
  return {};
}

std::unique_ptr<MicrophoneSource> FakeAudioPlatform::makeMicrophone() {
  if (noMicrophone) return nullptr;
  auto made = std::make_unique<FakeMicrophone>(*this);
  microphone = made.get();
  return made;
}

std::unique_ptr<SystemAudioSource> FakeAudioPlatform::makeSystemAudioSource(const AudioFormat& outputFormat,
                                                                            SystemAudioSource::AudioHandler handler) {
  auto made = std::make_unique<FakeSystemAudio>(*this, std::move(handler));
  made->outputFormat = outputFormat;
  system = made.get();
  // Counts each source made, including replacements.
  ++systemSourcesMade;
  return made;
}

void FakeAudioPlatform::askToCaptureSystemAudio(std::function<void(bool granted)> answer) {
  ++systemAudioQuestions;
  // systemAudioAllowed is read when the question is asked, not when it is answered.
  onMainThreadLater([answer, allowed = systemAudioAllowed] { answer(allowed); });
}

std::expected<std::unique_ptr<AudioFileWriter>, PlatformError> FakeAudioPlatform::createWriter(const QString& path) {
  if (writerError) return std::unexpected(*writerError);
  // Without memoryWriter, the real platform writer is used; writerError is checked before either
  // path.
  if (!memoryWriter) return AudioPlatform::createWriter(path);
  // The file is created empty at the path, while the samples go to the buffer memoryWriter points
  // to.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return std::unexpected(PlatformError{file.errorString()});
  auto writer = std::make_unique<MemoryWriter>(memoryWriter);
  writer->failAfter = failWritesAfter;
  writer->writeFailure = writeFailure;
  return writer;
}

// The phase comes from startFrame + i, so a call starting where the last one ended continues the
// sine without a jump. Frames are interleaved with the same value on every channel: 3 frames of
// stereo give 6 floats.
std::vector<float> sineFrames(double frequency, double sampleRate, int channels, std::size_t frames,
                              std::size_t startFrame, float amplitude) {
  std::vector<float> data(frames * std::size_t(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    const double phase = 2 * std::numbers::pi * frequency * double(startFrame + i) / sampleRate;
    const auto value = float(amplitude * std::sin(phase));
    for (int c = 0; c < channels; ++c) data[i * std::size_t(channels) + std::size_t(c)] = value;
  }
  return data;
}

}  // namespace velto::test
