/*
 * Wraps a single upload with what follows a success: the last speakers are saved, and the
 * recording is kept or deleted according to the configuration.
 */
#include "service/UploadManager.h"

#include "platform/Log.h"

#include <QFile>

namespace velto {

using namespace Qt::StringLiterals;

UploadManager::UploadManager(AppConfig config, QNetworkAccessManager& network, ConfigLoader configLoader)
    : m_config(std::move(config)), m_network(&network), m_configLoader(std::move(configLoader)) {}

void UploadManager::upload(const QString& filePath, const UploadFields& fields, QObject* receiver,
                           UploadHandler done, UploadProgress progress) const {
  // "default" only tells the reader that nothing was chosen; it is never sent.
  qCInfo(lcUploadManager, "Uploading title='%s' speakers='%s' visibility=%s confidentiality=%s",
         VELTO_PRIVATE(fields.title), VELTO_PRIVATE(fields.speakers),
         VELTO_TEXT(fields.visibility.value_or(u"default"_s)), VELTO_TEXT(fields.confidentiality.value_or(u"default"_s)));
  const Uploader uploader(m_config, *m_network);
  // The handler captures copies of the path, speakers, keep flag and loader, because it runs after
  // this call has returned.
  uploader.upload(
      filePath, fields, receiver,
      [filePath, speakers = fields.speakers, keep = m_config.keepRecordings, configLoader = m_configLoader,
       done = std::move(done)](UploadResult result) {
        // A failed upload is passed back unchanged: the speakers are not saved and the file stays
        // on disk.
        if (!result) return done(result);
        qCInfo(lcUploadManager, "Upload succeeded");
        configLoader.saveLastSpeakers(speakers);
        if (keep) {
          qCDebug(lcUploadManager, "Keeping recording at: %s", VELTO_PRIVATE(filePath));
        } else {
          QFile::remove(filePath);  // a file that stays behind costs nothing but space
        }
        done({});
      },
      std::move(progress));
}

}  // namespace velto
