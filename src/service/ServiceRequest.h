#pragma once

#include "config/AppConfig.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

// The one path every request to the service takes: URL forming, the common
// request settings, sending through the process's one QNetworkAccessManager and
// handing the answer back on the main thread.
namespace velto {

// No HTTP answer at all: no connection, a time-out, a broken connection, or a
// URL the program does not send to.
struct NetworkError {
  QString message;  // Qt's text for the failure, or one of ours below
  QString description() const { return message; }
  bool operator==(const NetworkError&) const = default;
};

// An HTTP answer, whatever its status.
struct ServiceReply {
  int status = 0;
  QByteArray body;
};

using ReplyResult = std::expected<ServiceReply, NetworkError>;
using ReplyHandler = std::function<void(ReplyResult)>;
using ProgressHandler = std::function<void(qint64 sent, qint64 total)>;

// The base URL text followed directly by the path, read by Qt's strict parser:
// nothing when the parser rejects the text. A base ending in "/" gives "//".
std::optional<QUrl> serviceUrl(const QString& base, const QString& path);

// A request with the settings every service request shares: the time-out, no
// cookies, and redirects not followed (a 3xx is answered to the caller as it
// is, so credentials never travel to a host nobody configured).
QNetworkRequest serviceRequest(const QUrl& url, std::chrono::milliseconds timeout);

// The two account headers, verbatim.
void addAccountHeaders(QNetworkRequest& request, const AppConfig& config);

// Sends `verb` with `body` (may be null; the request takes ownership of it) and
// calls `done` once on the main thread. `receiver` (never null) bounds the
// handlers' lifetime: when it is destroyed first the
// request is aborted and neither handler runs. URLs other than http and https
// are not sent; `done` then gets a NetworkError.
void sendServiceRequest(QNetworkAccessManager& network, const QNetworkRequest& request, const QByteArray& verb,
                        QIODevice* body, QObject* receiver, ReplyHandler done, ProgressHandler progress = {});

// Calls `action` on the main thread from the event loop, unless `receiver` is gone
// by then: failures found before sending reach callers the same way answers do.
void deliverLater(QObject* receiver, std::function<void()> action);

// The body as UTF-8 text; `fallback` when it is not valid UTF-8.
QString bodyText(const QByteArray& body, const QString& fallback);

}  // namespace velto
