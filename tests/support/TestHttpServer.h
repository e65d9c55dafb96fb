#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace velto::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request as it came over the wire.
struct RecordedRequest {
  QByteArray method;
  QByteArray target;   // path and query exactly as sent, e.g. "//org/settings"
  HeaderList headers;  // in the order they were sent, names as spelled
  QByteArray body;     // empty when the server was told not to keep bodies
  qint64 bodySize = 0;
  qint64 bodyUnread = 0;  // of the body, not read before the answer

  // The first header of that name (case-insensitive), or a null QByteArray.
  QByteArray header(const QByteArray& name) const;
  QList<QByteArray> headerNames() const;
};

// What the server does with a request.
struct CannedResponse {
  CannedResponse() = default;
  CannedResponse(int status_, QByteArray body_ = {}, HeaderList headers_ = {},
                 std::chrono::milliseconds delay_ = std::chrono::milliseconds(0))
      : status(status_), body(std::move(body_)), headers(std::move(headers_)), delay(delay_) {}
  // Reads the request, then closes the connection without a word.
  static CannedResponse dropConnection() {
    CannedResponse response;
    response.closeWithoutAnswer = true;
    return response;
  }

  int status = 200;
  QByteArray body;
  HeaderList headers;                  // beside Content-Length, e.g. {"Location", ...}
  std::chrono::milliseconds delay{0};  // wait before answering
  bool closeWithoutAnswer = false;     // read the request, then drop the connection
};

// A plain HTTP/1.1 server on 127.0.0.1 with an ephemeral port, on threads of its
// own, for tests that run the real network stack. It records every request raw
// (header order included, which a parsed header map would lose) and answers as
// the test programs it. It stops, dropping every connection, when destroyed.
class TestHttpServer {
 public:
  using Handler = std::function<CannedResponse(const RecordedRequest&)>;

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  quint16 port() const;
  QString baseUrl() const;  // "http://127.0.0.1:<port>"

  // The answer to every request from now on (default: 200 with an empty body).
  void respond(CannedResponse response);
  // Or an answer chosen per request; runs on a server thread.
  void respondWith(Handler handler);
  // Count body bytes without keeping them (for large uploads).
  void setKeepBodies(bool keep);
  // Like a broken service: read only the first `bytes` of each body, answer,
  // and close the connection with the rest unread.
  void answerBeforeTheWholeBody(qint64 bytes);

  QList<RecordedRequest> requests() const;
  int requestCount() const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

// `object` as a compact JSON body.
QByteArray json(const QJsonObject& object);

// A port on 127.0.0.1 with nothing listening on it.
quint16 closedPort();

}  // namespace velto::test
