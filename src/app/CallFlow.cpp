/*
 * Turns the audio server's recording streams into calls, and during a recording into the end of
 * the calls it recorded. Each stream report goes to CallRules, then look() compares the rules'
 * calls with the last list, emits callsChanged and callStarted for each new name, and rearms m_due
 * for the rules' next change. recordingStarted() and recordingEnded() bracket a recording, and the
 * grace timer sends recordedCallsEnded only if the list is still empty when it fires.
 */
#include "app/CallFlow.h"

#include "config/Timing.h"
#include "platform/Log.h"

namespace velto {

CallFlow::CallFlow(std::shared_ptr<AudioPlatform> platform, QObject* parent)
    : QObject(parent), m_platform(std::move(platform)) {
  m_due.setSingleShot(true);
  // Lets a stream that has lasted long enough become a call without waiting for another report
  // from the server.
  connect(&m_due, &QTimer::timeout, this, &CallFlow::look);
  m_grace.setSingleShot(true);
  connect(&m_grace, &QTimer::timeout, this, [this] {
    // Checked again at the timeout, so a recording that ended or a call that came back during the
    // grace sends nothing.
    if (!m_recording || !m_calls.isEmpty()) return;
    qCInfo(lcTray, "The recorded call ended");
    m_recordedACall = false;
    Q_EMIT recordedCallsEnded();
  });
}

CallFlow::~CallFlow() = default;

void CallFlow::watch() {
  // A second watch() is ignored, and without a platform nothing is watched.
  if (m_watch || !m_platform) return;
  m_watch = m_platform->watchRecordingStreams(
      [this](const std::optional<QList<RecordingStream>>& streams) { seen(streams); });
}

void CallFlow::seen(const std::optional<QList<RecordingStream>>& streams) {
  if (!streams) qCInfo(lcTray, "No audio server to watch for calls");
  m_rules.see(streams, CallRules::Clock::now());
  look();
}

void CallFlow::look() {
  const auto now = CallRules::Clock::now();
  const QStringList calls = m_rules.calls(now);
  // Rounded up so the timer never fires a fraction early and finds nothing changed: 1.2 ms left
  // waits 2 ms.
  if (const auto next = m_rules.nextChange(now))
    m_due.start(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
  if (calls == m_calls) return;
  const QStringList before = std::exchange(m_calls, calls);
  for (const QString& ended : before)
    if (!calls.contains(ended)) qCInfo(lcTray, "Call ended: %s", VELTO_TEXT(ended));
  if (m_recording && !calls.isEmpty()) {
    m_recordedACall = true;
    m_grace.stop();
  }
  // Only a recording that saw a call starts the grace, so a recording begun with no call never
  // ends for this.
  if (m_recording && calls.isEmpty() && m_recordedACall) m_grace.start(timing().callEndGrace);
  Q_EMIT callsChanged();
  for (const QString& started : calls) {
    if (before.contains(started)) continue;
    qCInfo(lcTray, "Call detected: %s", VELTO_TEXT(started));
    Q_EMIT callStarted(started);
  }
}

void CallFlow::recordingStarted() {
  m_recording = true;
  // A call already under way when the recording starts counts as recorded.
  m_recordedACall = !m_calls.isEmpty();
}

void CallFlow::recordingEnded() {
  m_recording = false;
  m_recordedACall = false;
  m_grace.stop();
}

}  // namespace velto
