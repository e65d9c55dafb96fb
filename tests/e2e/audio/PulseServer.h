#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace velto::test {

// A train of clicks that reaches the microphone and the speakers at once:
// every `interval`, a `burst` of one tone on the microphone's side and, at the
// same instant, one of another on the speakers' side, so that the two copies
// stay apart in a mono mix (test::alignClicks measures how far apart they end
// up). Each tone is at -12 dBFS, so both together stay below full scale.
struct ClickTrain {
  int microphoneFrequency = 1000;  // Hz
  int speakersFrequency = 3000;    // Hz
  std::chrono::milliseconds interval{1000};
  std::chrono::milliseconds burst{20};
};

// A private server speaking the PulseAudio protocol for one test, made by
// tests/harness/with-audio-server: `kind` is "pulseaudio" or "pipewire"
// (PipeWire's pulse server). Speakers "velto_speakers", microphone "velto_mic"
// fed through the null sink "velto_mic_feed" (tests/harness/audio-devices).
// While it lives, PULSE_SERVER points this process at it.
class PulseServer {
 public:
  explicit PulseServer(const QString& kind);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool isRunning() const { return !m_server.isEmpty(); }
  // The server's private folder (PULSE_RUNTIME_PATH; PIPEWIRE_RUNTIME_DIR too).
  const QString& runtimePath() const { return m_runtimePath; }
  // Runs pactl against this server; true when it succeeded.
  bool pactl(const QStringList& arguments, QString* output = nullptr) const;
  // Plays a sine tone into a sink, paced in real time, until stopped or the server dies.
  void play(const QString& sink, int frequency);
  // Plays a sound file into a sink, the same way.
  void playFile(const QString& sink, const QString& path);
  // Plays the train into the speakers until stopped or the server dies, and
  // makes the microphone "velto_clicks_mic", which hears the left channel of
  // what the speakers play: the two sides then come from one render of one
  // sink. False when that microphone could not be set up.
  bool playClicks(const ClickTrain& train = {});
  // Stops every tone and click train.
  void stopPlaying();
  // Ends the server's processes at once, as a crash would.
  void kill();
  // Brings the server back after kill(), as a desktop's crashed audio server
  // comes back: the same kind on the same socket (PULSE_SERVER unchanged), with
  // the same devices and defaults. Returns once clients can use them; false
  // when it did not come up.
  bool start();
  // Unloads the microphone, as when a headset is unplugged, and brings it
  // back as the default source; false when pactl failed.
  bool removeMicrophone();
  bool addMicrophone();

 private:
  bool runHarness(const QString& script, const QStringList& arguments, int timeoutMs) const;
  void startPlayer(const QString& command);

  QString m_kind;
  QString m_harnessDir;
  QProcess m_harness;
  QString m_server;
  QString m_runtimePath;
  QByteArray m_previousServer;
  std::vector<std::unique_ptr<QProcess>> m_players;
};

}  // namespace velto::test
