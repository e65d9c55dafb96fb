#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velto {

// A recording stream as the audio server lists it: what is needed to tell a
// call from a level meter, a screen recorder or ourselves.
struct RecordingStream {
  QString application;  // its application.name; empty when it gave none
  QString binary;       // its application.process.binary
  bool fromMonitor = false;  // records what an output plays, not a microphone
  bool corked = false;       // paused by its application
  bool levelMeter = false;   // a volume control's peak meter, not a recording
  bool ours = false;         // this process's own
  bool server = false;       // the audio server's own plumbing (a loopback, a remapped source), no application
  bool operator==(const RecordingStream&) const = default;
};

// Every recording stream there is now, after each change, on the main
// thread; none while there is no audio server to ask.
using RecordingStreamsChanged = std::function<void(const std::optional<QList<RecordingStream>>& streams)>;

// Watches the audio server's recording streams while it lives (and the
// server itself: gone, then back).
class RecordingStreamWatch {
 public:
  virtual ~RecordingStreamWatch() = default;
};

}  // namespace velto
