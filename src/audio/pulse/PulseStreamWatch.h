#pragma once

#include "audio/RecordingStreams.h"
#include "audio/pulse/PulseConnection.h"

#include <QTimer>

#include <memory>

namespace velto {

// The server's recording streams (source outputs), listed again a moment
// after each one comes, changes or goes. Holding it keeps the program's one
// connection open; a lost server is tried again every
// timing().audioWatchReconnect, and said as no list meanwhile. Main thread.
class PulseStreamWatch final : public RecordingStreamWatch {
 public:
  PulseStreamWatch(std::shared_ptr<PulseConnectionSource> connections, RecordingStreamsChanged changed);
  ~PulseStreamWatch() override;

 private:
  void connect();
  void disconnect();
  void listStreams();

  std::shared_ptr<PulseConnectionSource> m_connections;
  RecordingStreamsChanged m_changed;
  std::shared_ptr<PulseConnection> m_connection;
  int m_listener = -1;
  QTimer m_settle;     // a burst of events, listed once
  QTimer m_reconnect;  // while the server is away
};

}  // namespace velto
