#include "PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <csignal>

using namespace Qt::StringLiterals;

namespace velto::test {

PulseServer::PulseServer() {
  m_previousServer = qgetenv("PULSE_SERVER");
  // The harness keeps the daemon while `cat` waits on our side of the pipe.
  m_harness.start(QStringLiteral(VELTO_PULSE_HARNESS),
                  {u"bash"_s, u"-c"_s, u"echo \"$PULSE_SERVER $PULSE_RUNTIME_PATH\"; cat >/dev/null"_s});
  QDeadlineTimer deadline(15000);
  while (!m_harness.canReadLine() && !deadline.hasExpired() && m_harness.state() != QProcess::NotRunning)
    m_harness.waitForReadyRead(100);
  const QStringList words = QString::fromUtf8(m_harness.readLine()).trimmed().split(u' ');
  if (words.size() != 2) {
    qWarning("PulseAudio harness did not start (exit %d): %s", m_harness.exitCode(), m_harness.readAllStandardError().constData());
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
  // sox makes the tone, paplay paces it into the sink in real time.
  auto player = std::make_unique<QProcess>();
  player->start(u"bash"_s, {u"-c"_s, u"sox -q -n -r 48000 -c 1 -t wav - synth 60 sine %1 | paplay --latency-msec=50 -d %2"_s
                                        .arg(frequency)
                                        .arg(sink)});
  player->waitForStarted();
  m_players.push_back(std::move(player));
}

void PulseServer::stopPlaying() {
  for (auto& player : m_players) {
    player->kill();
    player->waitForFinished(5000);
  }
  m_players.clear();
}

void PulseServer::kill() {
  QFile pidFile(m_runtimePath + u"/pid"_s);
  if (pidFile.open(QIODevice::ReadOnly)) ::kill(pid_t(pidFile.readAll().trimmed().toLongLong()), SIGKILL);
}

}  // namespace velto::test
