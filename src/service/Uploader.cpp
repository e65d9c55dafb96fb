/*
 * Sends one recording to the service as a streamed multipart form and turns the outcome into an
 * UploadResult. upload() first resolves the endpoint and opens the file as a body; if either
 * fails, fail hands the error to deliverLater instead of calling done directly. Otherwise the
 * request gets its timeouts, a Content-Type whose boundary matches the one in the body parts,
 * account headers, an idempotency key from the file name and the body's length. sendServiceRequest
 * then sends it, and its reply callback maps transport errors, 2xx and other statuses to the
 * result.
 */
#include "service/Uploader.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "service/ServiceRequest.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace velto {

using namespace Qt::StringLiterals;

// Any network error, any 5xx, or 429 counts as transient: 503 and 429 do, 404 and 400 do not.
bool UploadError::isTransient() const {
  return kind == Kind::networkError || (kind == Kind::httpError && (status >= 500 || status == 429));
}

// Only httpError and networkError carry text. The switch covers every Kind, so the empty return
// after it is reached only by a value outside the enum.
QString UploadError::description() const {
  switch (kind) {
    case Kind::httpError: return u"Server error "_s + QString::number(status) + u": "_s + text;
    case Kind::networkError: return u"Network error: "_s + text;
    case Kind::fileReadError: return u"Could not read audio file"_s;
    case Kind::invalidServerUrl: return u"Invalid server URL in config"_s;
  }
  return {};
}

// A name of the form "velto-" plus 36 hex digits or dashes plus ".m4a" yields those 36 characters
// as Latin-1. A name such as "notes.m4a", or one with another prefix, is percent-encoded whole.
QByteArray idempotencyKey(const QString& fileName) {
  static const QRegularExpression recordingName(u"^velto-([0-9A-Fa-f-]{36})\\.m4a$"_s);
  const QRegularExpressionMatch match = recordingName.match(fileName);
  // Any other name is sent percent-encoded: a header value is one line of ASCII.
  return match.hasMatch() ? match.captured(1).toLatin1() : QUrl::toPercentEncoding(fileName);
}

Uploader::Uploader(AppConfig config, QNetworkAccessManager& network)
    : m_config(std::move(config)), m_network(&network) {}

void Uploader::upload(const QString& filePath, const UploadFields& fields, QObject* receiver, UploadHandler done,
                      UploadProgress progress) const {
  // done is captured by reference and moved into the closure, so fail may run at most once, and
  // only before done is moved into the reply callback further down.
  auto fail = [receiver, &done](UploadError error) {
    deliverLater(receiver, [done = std::move(done), error] { done(std::unexpected(error)); });
  };
  const std::optional<QUrl> url = endpointUrl(m_config.server, u"/meetings/upload"_s);
  if (!url) return fail(UploadError::invalidServerUrl());

  // The last path component names the file part in the multipart head and also feeds the
  // idempotency key.
  const QString fileName = QFileInfo(filePath).fileName();
  // The head, the tail and the Content-Type header must all carry this one boundary value.
  const QByteArray boundary = newBoundary();
  std::unique_ptr<MultipartBody> body =
      MultipartBody::open(filePath, multipartHead(boundary, fileName), multipartTail(boundary, fields));
  // A null body means the file could not be opened; it is reported as fileReadError.
  if (!body) return fail(UploadError::fileReadError());

  QNetworkRequest request = serviceRequest(*url, timing().uploadTimeout);
  setReplyDeadline(request, timing().uploadReplyDeadline);
  request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
  addAccountHeaders(request, m_config);
  // The same for every try of this recording: a service that knows the
  // header keeps one meeting when an answer was lost and the upload is sent
  // again; one that does not ignores it.
  request.setRawHeader("Idempotency-Key", idempotencyKey(fileName));
  // Content-Length is set from body->size(), while the log line reports body->fileSize().
  request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());

  qCInfo(lcUploader, "Uploading %s (%lld bytes)", VELTO_TEXT(fileName), static_cast<long long>(body->fileSize()));
  // body.release() passes the body's ownership to sendServiceRequest, and done moves into the
  // reply callback.
  sendServiceRequest(
      *m_network, request, "POST", body.release(), receiver,
      [done = std::move(done)](ReplyResult reply) {
        // A reply with no transport result becomes networkError, carrying the transport's
        // description.
        if (!reply) return done(std::unexpected(UploadError::networkError(reply.error().description())));
        // Any 2xx counts as success, for example 201. A status of 199 or 300 falls through to
        // httpError.
        if (reply->status >= 200 && reply->status <= 299) {
          qCInfo(lcUploader, "Upload successful HTTP %d", reply->status);
          return done({});
        }
        // "no body" is the fallback text passed to bodyText.
        const QString text = bodyText(reply->body, u"no body"_s);
        qCCritical(lcUploader, "Upload failed HTTP %d: %s", reply->status, VELTO_TEXT(text));
        done(std::unexpected(UploadError::httpError(reply->status, text)));
      },
      std::move(progress));
}

}  // namespace velto
