#include "audio/MicrophoneCleaner.h"

#include "audio/EchoWatch.h"

#include "audio/ProcessingFormat.h"
#include "platform/Log.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>

namespace velto {

namespace {

// WebRTC's audio processing (the echo canceller most call applications use):
// its echo canceller with the call audio as the far end, and its noise
// suppressor. The two sides are already aligned by their capture times, so
// the echo follows its reference by the acoustic path only; the canceller
// finds that delay itself (delay-agnostic, with the extended filter for the
// longer paths of a laptop's speakers). While it hears no echo (headphones,
// a silent call) the microphone is left exactly as it came: its suppressor
// would otherwise take a decibel or so off the user's voice whenever the
// other side speaks. It runs only while the EchoWatch says there can be an
// echo; the noise suppressor, when asked, on every frame.
class WebRtcCleaner final : public MicrophoneCleaner {
 public:
  explicit WebRtcCleaner(const Settings& settings) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    m_processing.reset(webrtc::AudioProcessing::Create(config));
    const webrtc::StreamConfig mono(ProcessingFormat::sampleRate, 1);
    m_processing->Initialize(webrtc::ProcessingConfig{{mono, mono, mono, mono}});
    m_processing->echo_cancellation()->enable_drift_compensation(false);
    m_processing->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kLowSuppression);
    m_processing->echo_cancellation()->Enable(settings.echoCancellation);
    m_processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh);
    m_processing->noise_suppression()->Enable(settings.noiseSuppression);
    m_echoCancellation = settings.echoCancellation;
    m_noiseSuppression = settings.noiseSuppression;
  }

  void process(std::span<float> microphone, std::span<const float> callAudio) override {
    if (microphone.size() != frameSamples || callAudio.size() != frameSamples) return;
    const bool echoPossible = m_echoCancellation && m_watch.next(microphone, callAudio);
    if (!echoPossible && !m_noiseSuppression) return;
    const webrtc::StreamConfig mono(ProcessingFormat::sampleRate, 1);
    // The far end first: the echo in this frame of the microphone comes from
    // it or earlier ones. Where there can be no echo (only the noise
    // suppressor has work), the canceller hears silence and leaves the voice be.
    const float* reference[] = {echoPossible ? callAudio.data() : m_silence.data()};
    float* referenceOut[] = {m_referenceOut.data()};
    if (const int error = m_processing->ProcessReverseStream(reference, mono, mono, referenceOut); error != 0)
      return complain("the call audio", error);
    m_processing->set_stream_delay_ms(0);
    std::ranges::copy(microphone, m_captured.begin());
    const float* in[] = {m_captured.data()};
    float* out[] = {microphone.data()};
    if (const int error = m_processing->ProcessStream(in, mono, mono, out); error != 0) {
      complain("the microphone", error);
      std::ranges::copy(m_captured, microphone.begin());
      return;
    }
    const bool echoHeard = m_echoCancellation && m_processing->echo_cancellation()->stream_has_echo();
    if (!echoHeard && !m_noiseSuppression) std::ranges::copy(m_captured, microphone.begin());
  }

  void restart() override {
    m_processing->Initialize();
    m_watch.listenAgain();
  }

 private:
  void complain(const char* what, int error) {
    if (m_complained) return;
    m_complained = true;
    qCWarning(lcAudioCapture, "Audio processing refused %s (error %d)", what, error);
  }

  std::unique_ptr<webrtc::AudioProcessing> m_processing;
  std::array<float, frameSamples> m_referenceOut{};
  std::array<float, frameSamples> m_captured{};  // the frame as it came
  const std::array<float, frameSamples> m_silence{};
  EchoWatch m_watch;
  bool m_echoCancellation = false;
  bool m_noiseSuppression = false;
  bool m_complained = false;
};

}  // namespace

std::unique_ptr<MicrophoneCleaner> defaultMicrophoneCleaner(const MicrophoneCleaner::Settings& settings) {
  if (!settings.echoCancellation && !settings.noiseSuppression) return nullptr;
  return std::make_unique<WebRtcCleaner>(settings);
}

}  // namespace velto
