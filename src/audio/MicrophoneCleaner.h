#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace velto {

// What is done to the microphone before it is mixed: the echo of the call
// audio removed (laptop speakers play the other participants into the
// microphone a few tens of milliseconds later), and background noise
// reduced if asked. It works on 10 ms frames at the processing rate, the
// call audio of the same 10 ms, aligned, as the echo's reference. Runs on
// the file queue only.
class MicrophoneCleaner {
 public:
  static constexpr std::size_t frameSamples = 160;  // 10 ms at 16 kHz

  struct Settings {
    bool echoCancellation = true;
    bool noiseSuppression = false;
    bool operator==(const Settings&) const = default;
  };

  virtual ~MicrophoneCleaner() = default;
  // Cleans one frame of `microphone` in place; `callAudio` is the same frame
  // of the call side (silence where there is none).
  virtual void process(std::span<float> microphone, std::span<const float> callAudio) = 0;
  // The way from the speakers to the microphone changed (another device,
  // the call side back after a loss): what was learned of the echo goes.
  virtual void restart() = 0;
};

// The build's cleaner for `settings`; none when nothing is asked or the build
// has no audio processing: the microphone then goes into the mix unchanged.
std::unique_ptr<MicrophoneCleaner> defaultMicrophoneCleaner(const MicrophoneCleaner::Settings& settings);

}  // namespace velto
