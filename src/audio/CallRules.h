#pragma once

#include "audio/RecordingStreams.h"

#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace velto {

// Who is on a call, from the recording streams over time. A call is an
// application with a stream that records a microphone, is not paused, is not
// a level meter, is not ours nor the audio server's own, for at least timing().callMinimum without a
// break (a notification sound or a voice-message preview never is one).
// While the audio server is away nothing changes: a restart is no call end.
class CallRules {
 public:
  using Clock = std::chrono::steady_clock;

  // Whether `stream` may be a call.
  static bool mayBeACall(const RecordingStream& stream);
  // What the user calls its application ("Zoom", "Firefox", "An application").
  static QString nameOf(const RecordingStream& stream);

  // The streams there are at `now`; none: the audio server is away.
  void see(const std::optional<QList<RecordingStream>>& streams, Clock::time_point now);
  // The applications on a call at `now`, the first to start first.
  QStringList calls(Clock::time_point now) const;
  // When calls() will next change without a new list: an application's
  // stream reaching the minimum; none when no stream is on its way to it.
  std::optional<Clock::time_point> nextChange(Clock::time_point now) const;

 private:
  std::vector<std::pair<QString, Clock::time_point>> m_since;  // each application with a stream, since when
};

}  // namespace velto
