#pragma once

#include "app/RecordingStore.h"
#include "config/AppConfig.h"
#include "config/ConfigLoader.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QObject>
#include <QStringList>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace velto {

// The failed state's message after the service refused the device's key;
// a service's own text can never equal it (those start "Server error").
extern const QString unlinkedUploadMessage;

// Why an upload failed, beyond its message.
struct UploadFailure {
  bool unlinked = false;     // the service refused the device's key (401): only a re-link helps
  bool unreachable = false;  // nothing reached the service, or no answer came in time
  // When the queue tries again by itself; none when trying again would not help.
  std::optional<std::chrono::milliseconds> retryIn;
};

// The recordings not on the service yet, and their uploads, one at a time:
// the recording just stopped, a retry, every waiting one ("Upload"), and,
// once the device is linked again, those the service refused as unlinked.
// Each recording's record is saved before its upload begins, so a quit or a
// crash meanwhile leaves it waiting; a failure stops the rest of the queue,
// which waits too. A failure the service may get over (no answer, 5xx, 429)
// calls for another try after 10 s, 30 s, 1 min, 2 min, then every 5 min,
// until an upload succeeds. Main thread only.
class UploadQueue : public QObject {
  Q_OBJECT

 public:
  // `config` is the coordinator's own: none while the device is not linked.
  UploadQueue(QNetworkAccessManager& network, ConfigLoader configLoader, const std::optional<AppConfig>& config,
              QObject* parent = nullptr);

  // Where the recordings wait (recordingStoreFor the configuration).
  RecordingStore store() const;
  // Recordings not on the service yet, as of the last refresh.
  const QList<SavedRecording>& waiting() const { return m_waiting; }
  // Looks again, leaving out `busy` files (being recorded, or being completed).
  void refreshWaiting(const QStringList& busy);
  // Files left mid-recording or without a record are read back (does it
  // hold audio?) off the main thread; until then they are not listed.
  bool isProbing() const { return !m_probing.isEmpty(); }
  // Files the queue will read: the upload in flight, the rest of the queue,
  // those held for a re-link.
  QStringList busyFiles() const;

  // Uploads one recording with its details.
  void upload(SavedRecording recording);
  // Queues every waiting recording, each with its own details, and uploads
  // the first; returns how many.
  int uploadWaiting();
  // The try retryDue() asked for: every waiting recording but those the
  // service refused as unlinked; returns how many.
  int retryWaiting();
  // Aborts the upload in flight (its answer is never acted on), drops the
  // rest of the queue and any try to come; they all wait.
  void cancel();
  // Deletes every waiting recording and its record.
  void discardWaiting();
  // Keeps the recordings the service refused as unlinked for after a re-link.
  void holdUnlinkedForRelink();
  // Linked again: uploads those held, each as its record now says (one may
  // have been uploaded or discarded meanwhile); false when none is left.
  bool uploadHeldAfterRelink();

 Q_SIGNALS:
  // The next recording of the queue is being uploaded.
  void nextStarted();
  void progress(qint64 sent, qint64 total);
  // The last recording of the queue is on the service.
  void uploaded(const SavedRecording& recording);
  // An upload failed; `recording.message` says why, and it waits with the
  // rest of the queue.
  void failed(const SavedRecording& recording, const UploadFailure& failure);
  // Time for the try a failure called for; the owner calls retryWaiting()
  // once nothing else is being recorded or uploaded.
  void retryDue();
  // Files read back meanwhile: refreshWaiting() lists or deletes them now.
  void probed();

 private:
  // Uploads `recordings` one after the other; returns how many.
  int uploadInTurn(QList<SavedRecording> recordings);
  void uploadNext();
  // Reads the files back off the main thread; probed() follows.
  void probeLater(const QStringList& recordingPaths);

  QNetworkAccessManager& m_network;
  ConfigLoader m_configLoader;
  const std::optional<AppConfig>& m_config;
  QPointer<QObject> m_receiver;  // the upload in flight; deleting it aborts the request
  QString m_inFlight;            // its file
  QList<SavedRecording> m_waiting;
  QSet<QString> m_probing;       // being read back
  QHash<QString, bool> m_probed;  // read back: whether each holds audio
  QList<SavedRecording> m_queue;           // "Upload": the ones still to go
  QList<SavedRecording> m_awaitingRelink;  // refused with 401: uploaded once linked again
  QTimer m_retry;                          // the next try after a failure the service may get over
  int m_failuresInARow = 0;
};

}  // namespace velto
