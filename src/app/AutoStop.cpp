/*
 * Decides when a recording should stop on its own. Audio levels keep a silence clock current, and
 * a long silence, a long recording or an ended call starts a countdown. The countdown's text is
 * emitted on each tick until time runs out, and then due() is emitted. Only one countdown runs at
 * a time, and callBack, keepRecording and the end of the recording cancel it. recordingStarted
 * must come first, because heard and begin ignore everything while no start time is set.
 */
#include "app/AutoStop.h"

#include "config/Timing.h"
#include "platform/Log.h"

#include <cmath>

namespace velto {

using namespace Qt::StringLiterals;

namespace {
// Quieter than this on both sides is nothing heard.
constexpr float silenceDb = -50.0f;

QString minutes(std::chrono::milliseconds wait) { return QString::number(std::chrono::round<std::chrono::minutes>(wait).count()); }
QString hours(std::chrono::milliseconds wait) { return QString::number(std::chrono::round<std::chrono::hours>(wait).count()); }
}  // namespace

AutoStop::AutoStop(QObject* parent) : QObject(parent) {
  connect(&m_step, &QTimer::timeout, this, &AutoStop::step);
}

void AutoStop::recordingStarted() {
  m_startedAt = m_lastHeard = Clock::now();
  m_lengthAsked = false;
  m_paused = false;
}

void AutoStop::recordingEnded() {
  m_startedAt.reset();
  // A countdown still running when the recording ends is cancelled.
  if (m_reason) end();
}

void AutoStop::setPaused(bool paused) {
  // Resuming resets the silence clock, so time spent paused is not counted as silence.
  if (m_paused && !paused) m_lastHeard = Clock::now();
  m_paused = paused;
}

void AutoStop::heard(const AudioLevels& levels) {
  if (!m_startedAt || m_paused) return;
  const auto now = Clock::now();
  // Either side rising above -50 dB counts as heard.
  if (levels.microphoneDb > silenceDb || levels.callAudioDb > silenceDb) m_lastHeard = now;
  // begin does nothing while a countdown runs, so calling it again on every level report has no
  // effect.
  if (now - m_lastHeard >= timing().silenceLimit) begin(Reason::nothingHeard);
  // The long-recording check happens once per recording. If another countdown is already running,
  // begin ignores it, but m_lengthAsked stays true.
  if (!m_lengthAsked && now - *m_startedAt >= timing().longRecording) {
    m_lengthAsked = true;
    begin(Reason::longRecording);
  }
}

void AutoStop::begin(Reason reason) {
  if (!m_startedAt || m_reason) return;
  m_reason = reason;
  // An ended call uses callEndCountdown; the other two reasons use forgottenCountdown.
  m_endsAt = Clock::now() + (reason == Reason::callEnded ? timing().callEndCountdown : timing().forgottenCountdown);
  m_step.start(timing().countdownTick);
  qCInfo(lcTray, "%s", VELTO_TEXT(text()));
  Q_EMIT countdownStarted(text());
}

void AutoStop::callBack() {
  if (m_reason == Reason::callEnded) {
    qCInfo(lcTray, "A call began again — the recording goes on");
    end();
  }
}

void AutoStop::keepRecording() {
  if (!m_reason) return;
  qCInfo(lcTray, "Keep Recording — the recording goes on");
  // Only silence needs its clock reset; otherwise the next level report would start the countdown
  // again at once.
  if (m_reason == Reason::nothingHeard) m_lastHeard = Clock::now();
  end();
}

QString AutoStop::text() const {
  if (!m_reason) return {};
  // The remaining time is rounded up to whole seconds and never shown below 0; for example, 4.2 s
  // left shows "Stopping in 5 s".
  const auto left = std::max<long long>(
      0, static_cast<long long>(std::ceil(std::chrono::duration<double>(m_endsAt - Clock::now()).count())));
  const QString stopping = u"Stopping in %1 s"_s.arg(left);
  switch (*m_reason) {
    case Reason::callEnded: return u"The call ended. "_s + stopping;
    case Reason::nothingHeard: return u"Nothing heard for %1 minutes. "_s.arg(minutes(timing().silenceLimit)) + stopping;
    case Reason::longRecording: return u"Recording for %1 hours. "_s.arg(hours(timing().longRecording)) + stopping;
  }
  return {};
}

void AutoStop::step() {
  // Before the deadline, each tick emits the updated text.
  if (Clock::now() < m_endsAt) return Q_EMIT counted(text());
  qCInfo(lcTray, "Countdown over — stopping the recording");
  end();
  Q_EMIT due();
}

void AutoStop::end() {
  m_step.stop();
  m_reason.reset();
  // Empty text tells listeners that no countdown is running.
  Q_EMIT counted({});
}

}  // namespace velto
