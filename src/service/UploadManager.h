#pragma once

#include "config/AppConfig.h"
#include "config/ConfigLoader.h"
#include "service/Uploader.h"

namespace velto {

// One upload of a finished recording and what follows a success: the speakers
// are remembered for the next recording, and the file is kept or deleted as the
// configuration says. A failed upload changes nothing, so it can be retried.
// Made afresh for every upload and retry.
class UploadManager {
 public:
  UploadManager(AppConfig config, QNetworkAccessManager& network, ConfigLoader configLoader);

  // Errors are the Uploader's, unchanged.
  void upload(const QString& filePath, const UploadFields& fields, QObject* receiver, UploadHandler done,
              UploadProgress progress = {}) const;

 private:
  AppConfig m_config;
  QNetworkAccessManager* m_network;
  ConfigLoader m_configLoader;
};

}  // namespace velto
