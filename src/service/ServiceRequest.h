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
std::optional<QUrl> endpointUrl(const QString& base, const QString& path);

// A request with the settings every service request shares: the time-out, no
// cookies, and redirects not followed (a 3xx is answered to the caller as it
// is, so credentials never travel to a host nobody configured). The time-out
// is a deadline for the whole answer, counted from the last byte sent: Qt's
// own transfer time-out restarts with every byte, so a reply that trickles a
// byte now and then would never end.
QNetworkRequest serviceRequest(const QUrl& url, std::chrono::milliseconds timeout);
// The deadline for the answer alone, when it differs from the transfer
// time-out (an upload: minutes to send, two for the answer).
void setReplyDeadline(QNetworkRequest& request, std::chrono::milliseconds deadline);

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

// What of a reply's body may be shown to the user or logged: its first line as
// UTF-8 text, cut to `shownTextLimit` characters with "…"; `fallback` when it
// is not valid UTF-8. A service's error page can be megabytes
// of HTML; the panel, notifications and the log get one short plain line.
inline constexpr int shownTextLimit = 200;
QString bodyText(const QByteArray& body, const QString& fallback);

// The most of a reply's body that is read: error replies carry a short
// message, answers a little JSON. Past it the transfer is cut off.
inline constexpr qint64 errorReplyLimit = 64 * 1024;
inline constexpr qint64 answerReplyLimit = 1024 * 1024;

}  // namespace velto
