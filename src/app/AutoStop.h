#pragma once

#include "config/AudioLevels.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace velto {

// A recording that stops itself, always after a countdown the user can stop
// with "Keep Recording": when the call it recorded ended, when nothing was
// heard on either side for timing().silenceLimit, and once when it reaches
// timing().longRecording. Main thread only.
class AutoStop : public QObject {
  Q_OBJECT

 public:
  enum class Reason { callEnded, nothingHeard, longRecording };

  explicit AutoStop(QObject* parent = nullptr);

  // Watching a recording begins and ends; a countdown under way ends with it.
  void recordingStarted();
  void recordingEnded();
  // The two sides' levels now, at every tick of the recording.
  void heard(const AudioLevels& levels);
  // A paused recording records nothing to be silent: the silence counts
  // again from its resume.
  void setPaused(bool paused);
  // Counts down for `reason`, unless a countdown is already under way.
  void begin(Reason reason);
  // A call began again: a countdown for the call's end stops.
  void callBack();
  // The user's answer: the countdown stops, and the same reason comes back
  // only after it happens anew (ten more silent minutes; never for the length).
  void keepRecording();

  bool isCounting() const { return m_reason.has_value(); }
  // "The call ended. Stopping in 27 s"; empty when nothing counts down.
  QString text() const;

  Q_SIGNAL void countdownStarted(const QString& text);
  // Every step of the countdown with text(); empty when it ended without a stop.
  Q_SIGNAL void counted(const QString& text);
  // Zero: the recording stops and uploads as Stop & Upload does.
  Q_SIGNAL void due();

 private:
  using Clock = std::chrono::steady_clock;
  void step();
  void end();

  QTimer m_step;
  std::optional<Reason> m_reason;
  Clock::time_point m_endsAt;
  std::optional<Clock::time_point> m_startedAt;  // while a recording is watched
  Clock::time_point m_lastHeard;
  bool m_lengthAsked = false;
  bool m_paused = false;
};

}  // namespace velto
