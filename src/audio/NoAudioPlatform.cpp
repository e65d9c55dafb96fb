/*
 * Audio sources for builds without an audio back end. The microphone reports itself authorized and
 * grants access, but its start fails with noAudioBackEndText, and the system-audio source
 * completes every start with that same error. Completions run later on the application's event
 * loop through zero-delay timers, never inside the call that was given them. Taps, handlers and
 * stop on the microphone do nothing.
 */
#include "audio/NoAudioPlatform.h"

#include "audio/AudioFormat.h"

#include <QCoreApplication>
#include <QTimer>

namespace velto {

const QString NoAudioPlatform::noAudioBackEndText = QStringLiteral("this build has no audio back end");

namespace {

class NoMicrophone final : public MicrophoneSource {
 public:
  MicAuthorization authorizationStatus() override { return MicAuthorization::authorized; }
  void requestAccess(std::function<void(bool)> completion) override {
    // The zero-delay timer on the application object calls the completion from the event loop, so
    // it never runs inside requestAccess itself.
    QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion)] { completion(true); });
  }
  AudioFormat inputFormat() override { return processingFormat(); }
  void installTap(std::uint32_t, TapBlock) override {}
  void removeTap() override {}
  std::expected<void, PlatformError> start() override {
    // No recording can start here: this is the failure the caller reports.
    return std::unexpected(PlatformError{NoAudioPlatform::noAudioBackEndText});
  }
  void stop() override {}
  void setConfigurationChangeHandler(std::function<void()>) override {}
};

class NoSystemAudio final : public SystemAudioSource {
 public:
  void start(Completion completion) override {
    QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion)] {
      completion(std::unexpected(SystemAudioError{PlatformError{NoAudioPlatform::noAudioBackEndText}}));
    });
  }
  void stop(Completion completion) override {
    QTimer::singleShot(0, QCoreApplication::instance(), [completion = std::move(completion)] { completion({}); });
  }
  void setStreamErrorHandler(std::function<void(const SystemAudioError&)>) override {}
};

}  // namespace

std::unique_ptr<MicrophoneSource> NoAudioPlatform::makeMicrophone() { return std::make_unique<NoMicrophone>(); }

std::unique_ptr<SystemAudioSource> NoAudioPlatform::makeSystemAudioSource(const AudioFormat&,
                                                                          SystemAudioSource::AudioHandler) {
  return std::make_unique<NoSystemAudio>();
}

// Every caller of makeAudioPlatform in this build gets this platform.
std::shared_ptr<AudioPlatform> makeAudioPlatform() { return std::make_shared<NoAudioPlatform>(); }

}  // namespace velto
