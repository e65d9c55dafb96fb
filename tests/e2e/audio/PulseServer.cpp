#include "PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velto::test {

PulseServer::PulseServer(const QString& kind) {
  m_previousServer = qgetenv("PULSE_SERVER");
  // The harness keeps the server while `cat` waits on our side of the pipe.
  m_harness.start(QStringLiteral(VELTO_AUDIO_HARNESS),
                  {kind, u"bash"_s, u"-c"_s, u"echo \"$PULSE_SERVER $PULSE_RUNTIME_PATH\"; cat >/dev/null"_s});
  QDeadlineTimer deadline(15000);
  while (!m_harness.canReadLine() && !deadline.hasExpired() && m_harness.state() != QProcess::NotRunning)
    m_harness.waitForReadyRead(100);
  const QStringList words = QString::fromUtf8(m_harness.readLine()).trimmed().split(u' ');
  if (words.size() != 2) {
    qWarning("Audio server harness did not start (exit %d): %s", m_harness.exitCode(), m_harness.readAllStandardError().constData());
    return;
  }
  m_server = words[0];
  m_runtimePath = words[1];
  qputenv("PULSE_SERVER", m_server.toUtf8());
}

PulseServer::~PulseServer() {
  stopPlaying();
  m_harness.closeWriteChannel();
  if (!m_harness.waitForFinished(10000)) m_harness.kill();
  if (m_previousServer.isEmpty()) qunsetenv("PULSE_SERVER");
  else qputenv("PULSE_SERVER", m_previousServer);
}

bool PulseServer::pactl(const QStringList& arguments, QString* output) const {
  QProcess process;
  process.start(u"pactl"_s, arguments);
  if (!process.waitForFinished(10000)) return false;
  if (output) *output = QString::fromUtf8(process.readAllStandardOutput());
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void PulseServer::play(const QString& sink, int frequency) {
  // sox makes the tone, paplay paces it into the sink in real time. At
  // -12 dBFS, two tones stay below full scale on PipeWire too, which returns
  // a mono tone 12 dB louder than PulseAudio; 200 ms of buffering, as shorter
  // ones leave gaps on PipeWire.
  auto player = std::make_unique<QProcess>();
  // A group of its own, so that stopping kills sox and paplay too, not only
  // the shell: a player left behind would sum with the next one, and two
  // copies of a tone can cancel each other out.
  player->setChildProcessModifier([] { ::setpgid(0, 0); });
  player->start(u"bash"_s, {u"-c"_s, u"sox -q -n -r 48000 -c 1 -t wav - synth 3600 sine %1 vol 0.25 | paplay --latency-msec=200 -d %2"_s
                                        .arg(frequency)
                                        .arg(sink)});
  player->waitForStarted();
  m_players.push_back(std::move(player));
}

void PulseServer::stopPlaying() {
  for (auto& player : m_players) {
    if (player->processId() > 0) ::kill(-pid_t(player->processId()), SIGKILL);
    player->waitForFinished(5000);
  }
  m_players.clear();
}

void PulseServer::kill() {
  QFile pidFile(m_runtimePath + u"/server-pids"_s);
  if (!pidFile.open(QIODevice::ReadOnly)) return;
  for (const QByteArray& pid : pidFile.readAll().split('\n'))
    if (!pid.trimmed().isEmpty()) ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL);
}

}  // namespace velto::test
