/*
 * Keeps a list of the server's recording streams current, on the main thread. connect takes the
 * shared connection and registers a listener whose callbacks run on the connection's thread and
 * only queue work onto the settle timer's thread. A burst of stream events starts the settle timer
 * once, so one listStreams call reports every source output. A lost server, or a failed connect,
 * is reported as no list and retried on the reconnect timer.
 */
#include "audio/pulse/PulseStreamWatch.h"

#include "config/Timing.h"
#include "platform/Log.h"

#include <QCoreApplication>

#include <algorithm>

namespace velto {

PulseStreamWatch::PulseStreamWatch(std::shared_ptr<PulseConnectionSource> connections, RecordingStreamsChanged changed)
    : m_connections(std::move(connections)), m_changed(std::move(changed)) {
  m_settle.setSingleShot(true);
  m_settle.setInterval(timing().audioStreamsSettle);
  QObject::connect(&m_settle, &QTimer::timeout, [this] { listStreams(); });
  m_reconnect.setInterval(timing().audioWatchReconnect);
  QObject::connect(&m_reconnect, &QTimer::timeout, [this] { connect(); });
  connect();
}

PulseStreamWatch::~PulseStreamWatch() { disconnect(); }

void PulseStreamWatch::connect() {
  auto connection = m_connections->connection();
  if (!connection) {
    // The empty report comes once per outage: while the reconnect timer already runs, a failed
    // retry reports nothing new.
    if (!m_reconnect.isActive()) m_changed(std::nullopt);
    m_reconnect.start();
    return;
  }
  m_reconnect.stop();
  m_connection = *connection;
  QTimer* settle = &m_settle;
  PulseConnection::Lock lock(*m_connection);
  // Both run on the connection's thread: they only hand over to this one.
  m_listener = m_connection->addListener({
      .defaultsChanged = {},
      .connectionLost =
          [this, settle] {
            QMetaObject::invokeMethod(
                settle,
                [this] {
                  disconnect();
                  m_changed(std::nullopt);
                  m_reconnect.start();
                },
                Qt::QueuedConnection);
          },
      .wakeUpDone = {},
      .recordingStreamsChanged =
          [settle] {
            QMetaObject::invokeMethod(
                settle, [settle] { if (!settle->isActive()) settle->start(); }, Qt::QueuedConnection);
          },
  });
  // A first listing after the settle interval, so streams already present are reported without
  // waiting for an event.
  m_settle.start();
}

void PulseStreamWatch::disconnect() {
  m_settle.stop();
  if (!m_connection) return;
  {
    PulseConnection::Lock lock(*m_connection);
    m_connection->removeListener(m_listener);
  }
  m_connection.reset();
}

void PulseStreamWatch::listStreams() {
  if (!m_connection) return;
  QList<RecordingStream> streams;
  {
    PulseConnection::Lock lock(*m_connection);
    if (!m_connection->isReady()) return;  // its loss is on its way
    const std::vector<PulseConnection::SourceInfo> sources = m_connection->sources();
    // Compared with each output's processID to mark this program's own streams.
    const std::string ownProcess = std::to_string(QCoreApplication::applicationPid());
    for (const PulseConnection::SourceOutputInfo& output : m_connection->sourceOutputs()) {
      // An output whose source index is not among the listed sources counts as not recording a
      // monitor.
      const auto source = std::ranges::find(sources, output.source, &PulseConnection::SourceInfo::index);
      streams.append({QString::fromStdString(output.application), QString::fromStdString(output.binary),
                      source != sources.end() && source->isMonitor, output.corked,
                      output.resampleMethod == "peaks" || output.streamMonitor == "true", output.processID == ownProcess,
                      !output.hasClient});
    }
  }
  m_changed(streams);
}

}  // namespace velto
