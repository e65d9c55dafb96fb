/*
 * Keeps the list of recordings not yet on the service and uploads them one at a time through
 * UploadManager, saving each record as waiting before its request and as uploaded, forgotten or
 * failed after it. uploadWaiting, retryWaiting and uploadHeldAfterRelink all fill m_queue and go
 * through uploadNext, which emits nextStarted and calls upload. A success with more queued moves
 * straight to the next, so uploaded is emitted only for the last. A failure drops the rest of the
 * queue, saves the failed record and, for a transient error, starts m_retry, whose timeout emits
 * retryDue. refreshWaiting lists what the store reports, reading unknown files back on the thread
 * pool and emitting probed once they are read.
 */
#include "app/UploadQueue.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "service/DefaultTitle.h"
#include "service/UploadManager.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace velto {

// This text also tags records refused as unlinked: retryWaiting skips them and
// holdUnlinkedForRelink picks them by it, so records saved with a different text would no longer
// match.
const QString unlinkedUploadMessage = QStringLiteral("This device has been unlinked. Re-link to continue.");

UploadQueue::UploadQueue(QNetworkAccessManager& network, ConfigLoader configLoader, const std::optional<AppConfig>& config,
                         QObject* parent)
    : QObject(parent), m_network(network), m_configLoader(std::move(configLoader)), m_config(config) {
  // One try per failure; each further transient failure restarts it with the next delay.
  m_retry.setSingleShot(true);
  connect(&m_retry, &QTimer::timeout, this, &UploadQueue::retryDue);
}

RecordingStore UploadQueue::store() const { return recordingStoreFor(m_config); }

void UploadQueue::refreshWaiting(const QStringList& busy) {
  QStringList toProbe;
  // For a file whose audio is unknown, a result already read back is handed over once and erased.
  // A file not yet being read is gathered for probeLater, and nullopt leaves it unlisted for now.
  m_waiting = store().waiting(busy, defaultTitle, [this, &toProbe](const QString& path) -> std::optional<bool> {
    if (const auto known = m_probed.constFind(path); known != m_probed.cend()) {
      const bool holds = *known;
      m_probed.erase(known);
      return holds;
    }
    if (!m_probing.contains(path)) toProbe << path;
    return std::nullopt;
  });
  probeLater(toProbe);
}

// Reading files back loads FFmpeg and opens each file: a thousand left by
// an older version took a second on the main thread, before ready. They are
// read in one go off it, and then listed (or deleted) by the next refresh.
void UploadQueue::probeLater(const QStringList& recordingPaths) {
  if (recordingPaths.isEmpty()) return;
  for (const QString& path : recordingPaths) m_probing.insert(path);
  // The worker holds only a QPointer. Its results are posted to the application object with a
  // queued call, so m_probing and m_probed change only on the main thread, and not at all if the
  // queue is gone.
  QThreadPool::globalInstance()->start([self = QPointer(this), recordingPaths] {
    QHash<QString, bool> found;
    for (const QString& path : recordingPaths) found.insert(path, RecordingStore::holdsAudio(path));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, found] {
          if (!self) return;
          // Paths a and b read as true and false leave m_probing, and m_probed holds {a: true, b:
          // false} until the next refreshWaiting takes them.
          for (auto [path, holds] : found.asKeyValueRange()) {
            self->m_probing.remove(path);
            self->m_probed.insert(path, holds);
          }
          Q_EMIT self->probed();
        },
        Qt::QueuedConnection);
  });
}

void UploadQueue::upload(SavedRecording recording) {
  // Relinking drops the configuration; the linking flow then owns the state.
  if (!m_config) return;
  const RecordingStore recordings = store();
  recording.status = SavedRecording::Status::waiting;
  recording.message.clear();
  (void)recordings.save(recording);  // a quit or crash during the upload leaves it waiting

  // Deleting the previous receiver means an earlier request's handlers no longer act. `keep` is
  // captured now, so the configuration at the start decides whether the file is kept.
  const UploadManager manager(*m_config, m_network, m_configLoader);
  m_inFlight = recording.filePath;
  delete m_receiver;
  m_receiver = new QObject(this);
  manager.upload(
      recording.filePath,
      UploadFields{recording.title, recording.speakers, recording.visibility, recording.confidentiality, recording.teamID},
      m_receiver,
      [this, recording, recordings, keep = m_config->keepRecordings](UploadResult result) mutable {
        m_inFlight.clear();
        if (result) {
          // On the service now: a kept file is no longer waiting, a deleted one has nothing left.
          if (keep) {
            recording.status = SavedRecording::Status::uploaded;
            (void)recordings.save(recording);
          } else {
            recordings.forget(recording.filePath);
          }
          // A success resets the backoff count and drops any pending try.
          m_failuresInARow = 0;
          m_retry.stop();
          if (!m_queue.isEmpty()) return uploadNext();
          Q_EMIT uploaded(recording);
          return;
        }
        const UploadError& error = result.error();
        qCCritical(lcTray, "Upload failed: %s", VELTO_TEXT(error.description()));
        UploadFailure failure;
        // Only an HTTP answer with status 401 counts as unlinked; a 401-like transport error does
        // not.
        failure.unlinked = error.kind == UploadError::Kind::httpError && error.status == 401;
        failure.unreachable = error.isUnreachable();
        if (failure.unlinked) qCCritical(lcTray, "401 — device may be unlinked");
        if (error.isTransient()) {
          // The post-increment passes the count before this failure: the first transient failure
          // gets uploadRetryDelay(0), the second uploadRetryDelay(1).
          failure.retryIn = uploadRetryDelay(m_failuresInARow++);
          m_retry.start(*failure.retryIn);
          qCInfo(lcTray, "Trying the upload again in %lld s", static_cast<long long>(failure.retryIn->count() / 1000));
        }
        m_queue.clear();  // the rest stay waiting
        recording.status = SavedRecording::Status::failed;
        recording.message = failure.unlinked ? unlinkedUploadMessage : error.description();
        (void)recordings.save(recording);
        Q_EMIT failed(recording, failure);
      },
      [this](qint64 sent, qint64 total) { Q_EMIT progress(sent, total); });
}

QStringList UploadQueue::busyFiles() const {
  QStringList busy;
  // Held-for-relink files are listed too, so refreshWaiting leaves them out of m_waiting.
  if (!m_inFlight.isEmpty()) busy << m_inFlight;
  for (const QList<SavedRecording>* list : {&m_queue, &m_awaitingRelink})
    for (const SavedRecording& recording : *list) busy << recording.filePath;
  return busy;
}

int UploadQueue::uploadWaiting() {
  if (!m_waiting.isEmpty())
    qCInfo(lcTray, "Uploading %lld waiting recordings", static_cast<long long>(m_waiting.size()));
  return uploadInTurn(m_waiting);
}

int UploadQueue::uploadInTurn(QList<SavedRecording> recordings) {
  m_queue = std::move(recordings);
  // With nothing to upload, no nextStarted is emitted and no request starts.
  if (m_queue.isEmpty()) return 0;
  const auto count = int(m_queue.size());
  uploadNext();
  return count;
}

void UploadQueue::uploadNext() {
  // Taken off before upload, so the success handler's isEmpty check sees only those still to go.
  const SavedRecording next = m_queue.takeFirst();
  Q_EMIT nextStarted();
  upload(next);
}

int UploadQueue::retryWaiting() {
  QList<SavedRecording> again;
  for (const SavedRecording& recording : m_waiting)
    if (recording.message != unlinkedUploadMessage) again << recording;
  if (!again.isEmpty())
    qCInfo(lcTray, "Trying the upload of %lld waiting recordings again", static_cast<long long>(again.size()));
  return uploadInTurn(std::move(again));
}

void UploadQueue::cancel() {
  delete m_receiver;  // aborts the request; its handlers never run
  m_inFlight.clear();
  m_queue.clear();
  m_retry.stop();
}

void UploadQueue::discardWaiting() {
  const RecordingStore recordings = store();
  // m_waiting itself is not changed here; it reflects the deletions only after the next
  // refreshWaiting.
  for (const SavedRecording& recording : m_waiting) recordings.discard(recording.filePath);
}

void UploadQueue::holdUnlinkedForRelink() {
  for (const SavedRecording& waiting : m_waiting)
    if (waiting.status == SavedRecording::Status::failed && waiting.message == unlinkedUploadMessage)
      m_awaitingRelink << waiting;
}

bool UploadQueue::uploadHeldAfterRelink() {
  if (m_awaitingRelink.isEmpty()) return false;
  const RecordingStore recordings = store();
  // std::exchange empties the held list first, so each held recording is used once. Only those
  // whose stored record is still failed are appended to m_queue.
  for (const SavedRecording& refused : std::exchange(m_awaitingRelink, {}))
    if (const auto current = recordings.load(refused.filePath); current && current->status == SavedRecording::Status::failed)
      m_queue << *current;
  if (m_queue.isEmpty()) return false;
  uploadNext();
  return true;
}

}  // namespace velto
