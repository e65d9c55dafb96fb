#pragma once

#include "config/AppConfig.h"
#include "service/MultipartBody.h"

#include <QObject>
#include <QString>

#include <expected>
#include <functional>

class QNetworkAccessManager;

namespace velto {

struct UploadError {
  enum class Kind { httpError, networkError, fileReadError, invalidServerUrl };
  Kind kind;
  int status = 0;  // httpError
  QString text;    // httpError: the body text; networkError: the transport's description

  static UploadError httpError(int status, QString body) { return {Kind::httpError, status, std::move(body)}; }
  static UploadError networkError(QString description) { return {Kind::networkError, 0, std::move(description)}; }
  static UploadError fileReadError() { return {Kind::fileReadError, 0, {}}; }
  static UploadError invalidServerUrl() { return {Kind::invalidServerUrl, 0, {}}; }

  QString description() const;
  // The service may take it later: it could not be reached, timed out, had
  // trouble of its own (5xx) or asked to slow down (429).
  bool isTransient() const;
  // Nothing reached the service (no connection, no answer in time).
  bool isUnreachable() const { return kind == Kind::networkError; }
  bool operator==(const UploadError&) const = default;
};

using UploadResult = std::expected<void, UploadError>;
using UploadHandler = std::function<void(UploadResult)>;
using UploadProgress = std::function<void(qint64 sent, qint64 total)>;

// The key every upload of a recording carries (the Idempotency-Key header):
// the UUID in its file name ("velto-<UUID>.m4a"), or the whole name
// percent-encoded.
QByteArray idempotencyKey(const QString& fileName);

// Sends one recording with its fields as a multipart form to
// <server>/meetings/upload, streaming the file from disk. Never touches the
// file. `progress` and `done` run on the main thread, and not at all when
// `receiver` is gone (which aborts the upload).
class Uploader {
 public:
  Uploader(AppConfig config, QNetworkAccessManager& network);

  void upload(const QString& filePath, const UploadFields& fields, QObject* receiver, UploadHandler done,
              UploadProgress progress = {}) const;

 private:
  AppConfig m_config;
  QNetworkAccessManager* m_network;
};

}  // namespace velto
