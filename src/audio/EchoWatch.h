#pragma once

#include <span>

namespace velto {

// When the echo canceller has work to do, frame by frame (10 ms of the
// file). There is no echo while the call side is silent, once its tail has
// died away; and none on headphones: once the canceller has listened to
// `listenFrames` of the call without hearing its echo, it rests for
// `restFrames` more of the call, or until the way from the speakers to the
// microphone changes (listenAgain()). Resting, the microphone goes into the
// mix as captured and costs nothing.
class EchoWatch {
 public:
  static constexpr int tailFrames = 100;     // 1 s after the call side fell silent
  static constexpr int listenFrames = 1000;  // 10 s of the call without an echo: headphones
  static constexpr int restFrames = 6000;    // then 60 s of the call before listening again
  // Quieter than this (-60 dBFS) the call side's echo would be inaudible.
  static constexpr float audibleLevel = 0.001f;

  static bool audible(std::span<const float> callAudio);

  // The next frame, and whether the call side is audible in it: true when
  // the canceller runs on it.
  bool next(bool callAudible);
  // What the canceller heard in the frame it ran on.
  void heard(bool echo);
  // A device changed, the call side came back: listen from now on.
  void listenAgain();

 private:
  int m_sinceCallAudible = tailFrames;  // silent before the first frame
  int m_listenedWithoutEcho = 0;
  int m_restLeft = 0;  // frames of the call still to rest
};

}  // namespace velto
