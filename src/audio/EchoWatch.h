#pragma once

#include <array>
#include <span>

namespace velto {

// When the echo canceller has work to do, frame by frame (10 ms of the
// file). There is no echo while the call side is silent, once its tail has
// died away; and none on headphones. To tell, it listens: over `listenFrames`
// of the call it compares how loud the microphone is with how loud the call
// was up to `longestDelayFrames` before. Speakers the microphone hears make
// the two rise and fall together; without them (headphones, a call played
// elsewhere) they do not, and the canceller rests for `restFrames` more of
// the call, or until the way from the speakers to the microphone changes
// (listenAgain()). Resting, the microphone goes into the mix as captured and
// costs nothing. The canceller's own verdict cannot serve: it says it hears
// an echo whenever both sides speak at once.
class EchoWatch {
 public:
  static constexpr int tailFrames = 100;           // 1 s after the call side fell silent
  static constexpr int listenFrames = 1000;        // 10 s of the call listened to
  static constexpr int restFrames = 6000;          // then 60 s of the call before listening again
  static constexpr int longestDelayFrames = 16;    // 160 ms: the speakers' echo comes within it
  static constexpr double echoLikeness = 0.25;     // the loudness curves' correlation that means an echo
  static constexpr float audibleLevel = 0.001f;    // -60 dBFS: a quieter call side's echo is inaudible

  // The next frame of both sides: true when the canceller runs on it.
  bool next(std::span<const float> microphone, std::span<const float> callAudio);
  // A device changed, the call side came back: listen from now on.
  void listenAgain();

 private:
  void listen(double microphoneLevel, double callLevel);
  bool heardTheCall() const;

  int m_sinceCallAudible = tailFrames;  // silent before the first frame
  int m_restLeft = 0;                   // frames of the call still to rest
  int m_listened = 0;                   // frames of the call listened to
  // The loudness curves (dB) over what was listened to: the call's recent
  // levels, and sums for the correlation of the microphone with the call
  // `lag` frames earlier.
  std::array<double, longestDelayFrames> m_recentCall{};
  struct Sums {
    double call = 0, callSquared = 0, microphone = 0, microphoneSquared = 0, product = 0;
    int count = 0;
  };
  std::array<Sums, longestDelayFrames> m_byLag{};
};

}  // namespace velto
