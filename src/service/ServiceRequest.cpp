#include "service/ServiceRequest.h"

#include "config/KeyValueText.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace velto {

using namespace Qt::StringLiterals;

std::optional<QUrl> endpointUrl(const QString& base, const QString& path) {
  QUrl url(base + path, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

namespace {
constexpr auto replyDeadlineAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
}

QNetworkRequest serviceRequest(const QUrl& url, std::chrono::milliseconds timeout) {
  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  setReplyDeadline(request, timeout);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Credentials travel in the two headers only; nothing is kept between requests.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  return request;
}

void setReplyDeadline(QNetworkRequest& request, std::chrono::milliseconds deadline) {
  request.setAttribute(replyDeadlineAttribute, qint64(deadline.count()));
}

void addAccountHeaders(QNetworkRequest& request, const AppConfig& config) {
  request.setRawHeader("X-License-Key", config.licenseKey.toUtf8());
  request.setRawHeader("X-User-Email", config.email.toUtf8());
}

void deliverLater(QObject* receiver, std::function<void()> action) {
  QTimer::singleShot(0, receiver, std::move(action));
}

QString bodyText(const QByteArray& body, const QString& fallback) {
  const std::optional<QString> text = decodeUtf8(body);
  if (!text) return fallback;
  QString line = text->section(QRegularExpression(u"[\r\n]"_s), 0, 0, QString::SectionSkipEmpty).simplified();
  if (line.size() > shownTextLimit) line = line.left(shownTextLimit - 1) + u"…"_s;
  return line;
}

namespace {

bool isSentScheme(const QUrl& url) {
  const QString scheme = url.scheme();
  return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

const char* const cutOffProperty = "veltoCutOff";

qint64 replyLimit(const QNetworkReply& reply) {
  const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 200 && status < 300 ? answerReplyLimit : errorReplyLimit;
}

// A reply larger than its limit keeps what came within it and is aborted:
// a hostile or broken service can't fill memory, the log or the panel.
void cutOffOversizedReplies(QNetworkReply& reply) {
  QObject::connect(&reply, &QNetworkReply::downloadProgress, &reply, [&reply](qint64 received, qint64) {
    if (received <= replyLimit(reply) || reply.property(cutOffProperty).isValid()) return;
    reply.setProperty(cutOffProperty, reply.read(replyLimit(reply)));
    reply.abort();
  });
}

// The answer must be whole within `deadline` of the last byte sent: the
// timer starts at sending and starts over with every piece of the body.
void abortAtTheDeadline(QNetworkReply& reply, std::chrono::milliseconds deadline) {
  if (deadline <= std::chrono::milliseconds::zero()) return;
  auto* timer = new QTimer(&reply);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, &reply, &QNetworkReply::abort);
  QObject::connect(&reply, &QNetworkReply::uploadProgress, timer, qOverload<>(&QTimer::start));
  timer->start(deadline);
}

ReplyResult replyResult(QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // An HTTP error status is still an answer; only a missing status is a failure.
  if (const QVariant cut = reply.property(cutOffProperty); cut.isValid() && status.isValid())
    return ServiceReply{status.toInt(), cut.toByteArray()};
  if (status.isValid()) return ServiceReply{status.toInt(), reply.read(replyLimit(reply))};
  switch (reply.error()) {
    // We abort only for a receiver that is gone, so a cancelled transfer here is the time-out.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError: return std::unexpected(NetworkError{u"The request timed out."_s});
    case QNetworkReply::NoError: return std::unexpected(NetworkError{u"Bad server response"_s});
    default: return std::unexpected(NetworkError{reply.errorString()});
  }
}

}  // namespace

void sendServiceRequest(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& verb,
                        QIODevice* body, QObject* receiver, ReplyHandler done, ProgressHandler progress) {
  if (!isSentScheme(request.url())) {
    delete body;
    deliverLater(receiver, [done = std::move(done)] { done(std::unexpected(NetworkError{u"unsupported URL"_s})); });
    return;
  }
  QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
  if (body) body->setParent(reply);
  cutOffOversizedReplies(*reply);
  abortAtTheDeadline(*reply, std::chrono::milliseconds(request.attribute(replyDeadlineAttribute).toLongLong()));
  QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  QObject::connect(receiver, &QObject::destroyed, reply, &QNetworkReply::abort);
  // The receiver's destructor aborts the reply, which finishes it at once: the
  // guard keeps the handler from running against an object half torn down.
  QObject::connect(reply, &QNetworkReply::finished, receiver,
                   [reply, guard = QPointer<QObject>(receiver), done = std::move(done)] {
                     if (guard) done(replyResult(*reply));
                   });
  if (progress) {
    // Qt closes a finished upload with a (0, 0) report that says nothing; skip it.
    QObject::connect(reply, &QNetworkReply::uploadProgress, receiver,
                     [progress = std::move(progress)](qint64 sent, qint64 total) {
                       if (total > 0) progress(sent, total);
                     });
  }
}

}  // namespace velto
