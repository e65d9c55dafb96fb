#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace velto::test {

// A private server speaking the PulseAudio protocol for one test, made by
// tests/harness/with-audio-server: `kind` is "pulseaudio" or "pipewire"
// (PipeWire's pulse server). Speakers "velto_speakers", microphone "velto_mic"
// fed through the null sink "velto_mic_feed". While it lives, PULSE_SERVER
// points this process at it.
class PulseServer {
 public:
  explicit PulseServer(const QString& kind);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool isRunning() const { return !m_server.isEmpty(); }
  // Runs pactl against this server; true when it succeeded.
  bool pactl(const QStringList& arguments, QString* output = nullptr) const;
  // Plays a sine tone into a sink, paced in real time, until stopped or the server dies.
  void play(const QString& sink, int frequency);
  void stopPlaying();
  // Ends the server's processes at once, as a crash would.
  void kill();

 private:
  QProcess m_harness;
  QString m_server;
  QString m_runtimePath;
  QByteArray m_previousServer;
  std::vector<std::unique_ptr<QProcess>> m_players;
};

}  // namespace velto::test
