/*
 * The default permission answer for system audio: always yes, given later on the main thread.
 */
#include "audio/AudioPlatform.h"

#include "audio/MainThread.h"

namespace velto {

void AudioPlatform::askToCaptureSystemAudio(std::function<void(bool granted)> answer) {
  onMainThreadLater([answer = std::move(answer)] { answer(true); });
}

}  // namespace velto
