#include "PulseServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace velto::test {

PulseServer::PulseServer(const QString& kind)
    : m_kind(kind), m_harnessDir(QFileInfo(QStringLiteral(VELTO_AUDIO_HARNESS)).absolutePath()) {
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
  // The harness stops whatever server runs by then, a restarted one too.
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

bool PulseServer::runHarness(const QString& script, const QStringList& arguments, int timeoutMs) const {
  QProcess process;
  process.start(m_harnessDir + u'/' + script, arguments);
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    qWarning("%s %s did not finish", qPrintable(script), qPrintable(arguments.join(u' ')));
    return false;
  }
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
  qWarning("%s %s failed: %s", qPrintable(script), qPrintable(arguments.join(u' ')),
           process.readAllStandardError().constData());
  return false;
}

void PulseServer::startPlayer(const QString& command) {
  auto player = std::make_unique<QProcess>();
  // A group of its own, so that stopping kills sox and paplay too, not only
  // the shell: a player left behind would sum with the next one, and two
  // copies of a tone can cancel each other out.
  player->setChildProcessModifier([] { ::setpgid(0, 0); });
  player->start(u"bash"_s, {u"-c"_s, command});
  player->waitForStarted();
  m_players.push_back(std::move(player));
}

void PulseServer::play(const QString& sink, int frequency) {
  // sox makes the tone, paplay paces it into the sink in real time. At
  // -12 dBFS, two tones stay below full scale on PipeWire too, which returns
  // a mono tone 12 dB louder than PulseAudio; 200 ms of buffering, as shorter
  // ones leave gaps on PipeWire.
  startPlayer(u"sox -q -n -r 48000 -c 1 -t wav - synth 3600 sine %1 vol 0.25 | paplay --latency-msec=200 -d %2"_s
                  .arg(frequency)
                  .arg(sink));
}

void PulseServer::playFile(const QString& sink, const QString& path) {
  startPlayer(u"paplay --latency-msec=200 -d %1 '%2'"_s.arg(sink, path));
}

bool PulseServer::playClicks(const ClickTrain& train) {
  if (!runHarness(u"audio-devices"_s, {u"add-click-microphone"_s}, 20000)) return false;
  // One stereo stream into the speakers: left the microphone's burst, right
  // the speakers' burst less the microphone's, so that the speakers' mono
  // monitor, (left + right) / 2, carries only the speakers' tone. The bursts
  // rise and fall over 3 ms, so that their edges do not splash into the other
  // tone.
  const double burst = double(train.burst.count()) / 1000;
  const double rest = double((train.interval - train.burst).count()) / 1000;
  const double ramp = std::min(0.003, burst / 3);
  const long clicks = std::max<long>(1, long(3600 * 1000 / train.interval.count()));
  startPlayer(u"sox -q -n -r 48000 -c 2 -t wav - synth %1 sine %2 sine %3 vol 0.25 remix 1 1v-1,2 fade h %4 %1 %4"
              " pad 0 %5 repeat %6 | paplay --latency-msec=200 -d velto_speakers"_s.arg(burst)
                  .arg(train.microphoneFrequency)
                  .arg(train.speakersFrequency)
                  .arg(ramp)
                  .arg(rest)
                  .arg(clicks - 1));
  return true;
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

bool PulseServer::start() {
  return isRunning() && runHarness(u"audio-server-start"_s, {m_kind, m_runtimePath}, 60000);
}

bool PulseServer::removeMicrophone() {
  return runHarness(u"audio-devices"_s, {u"remove-microphone"_s}, 20000);
}

bool PulseServer::addMicrophone() {
  return runHarness(u"audio-devices"_s, {u"add-microphone"_s}, 20000);
}

}  // namespace velto::test
