#pragma once

namespace velto {

// Notices a side of the meeting that has gone quiet while recording, from the
// level of each buffer and how long it lasted:
// - the microphone delivers digital silence or stays below -70 dBFS for 20 s
//   (muted in hardware, the wrong input);
// - the microphone has heard speech for two minutes in all while the call
//   audio stayed silent (the call plays on another output).
// Each alert is given once, and again only after that side has had sound
// and gone quiet once more.
class SilenceWatch {
 public:
  enum class Alert { none, microphoneSilent, noCallAudio };

  static constexpr float quietBelowDb = -70.0f;
  static constexpr float speechFromDb = -45.0f;
  static constexpr double microphoneSilentSeconds = 20.0;
  static constexpr double speechWithoutCallSeconds = 120.0;

  Alert microphone(float levelDb, double seconds);
  void callAudio(float levelDb);

 private:
  double m_microphoneQuiet = 0;
  bool m_microphoneAlerted = false;
  double m_speechWithoutCall = 0;
  bool m_callAlerted = false;
};

}  // namespace velto
