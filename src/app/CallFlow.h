#pragma once

#include "audio/AudioPlatform.h"
#include "audio/CallRules.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>

namespace velto {

// Calls in other applications, seen through the audio server's recording
// streams: each call as it starts (once it has lasted the minimum), the one
// to offer while nothing is recorded, and, during a recording, the end of
// every call it recorded (after timing().callEndGrace without one). Watching
// begins with watch(). Each call starts once: what is on offer, and a "Not
// now", are the coordinator's to keep. Main thread only.
class CallFlow : public QObject {
  Q_OBJECT

 public:
  explicit CallFlow(std::shared_ptr<AudioPlatform> platform, QObject* parent = nullptr);
  ~CallFlow() override;

  void watch();
  // The applications on a call now, the first to start first.
  const QStringList& calls() const { return m_calls; }

  // A recording began or ended: the calls it records are watched for their end.
  void recordingStarted();
  void recordingEnded();

  Q_SIGNAL void callStarted(const QString& application);
  Q_SIGNAL void callsChanged();
  // Every call seen during the recording ended, and none began again for the grace.
  Q_SIGNAL void recordedCallsEnded();

 private:
  void seen(const std::optional<QList<RecordingStream>>& streams);
  void look();

  std::shared_ptr<AudioPlatform> m_platform;
  std::unique_ptr<RecordingStreamWatch> m_watch;
  CallRules m_rules;
  QTimer m_due;    // a stream on its way to becoming a call
  QTimer m_grace;  // the recorded calls ended; waiting for one to begin again
  QStringList m_calls;
  bool m_recording = false;
  bool m_recordedACall = false;
};

}  // namespace velto
