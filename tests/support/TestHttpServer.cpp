/*
 * A small HTTP/1.1 server on the loopback interface for tests. The constructor binds a
 * kernel-chosen port and starts an acceptor thread, which polls the listener and gives each
 * accepted socket its own worker thread. A worker reads requests one after another from its
 * connection, records each one, asks the current handler for a CannedResponse and writes it out.
 * Settings, recorded requests and open sockets all live in one State guarded by a single mutex, so
 * test threads can reconfigure the server while it runs. The destructor sets the stop flag, shuts
 * every open socket, and joins the acceptor before the workers.
 */
#include "TestHttpServer.h"

#include <QByteArrayView>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace velto::test {

// Linear search that returns the first match; later values of a repeated header are reachable only
// through headers.
QByteArray RecordedRequest::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

QList<QByteArray> RecordedRequest::headerNames() const {
  QList<QByteArray> names;
  for (const auto& header : headers) names << header.first;
  return names;
}

// The threads reach State through this or a reference, so all of them must be joined before
// m_state can go away.
struct TestHttpServer::State {
  int listener = -1;
  quint16 port = 0;
  // Atomic because the accept and serve loops read it without holding the mutex.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::condition_variable wake;  // cuts delays short when stopping
  Handler handler = [](const RecordedRequest&) { return CannedResponse{}; };
  // Read once per request under the mutex, so a change applies to requests whose headers arrive
  // after it.
  bool keepBodies = true;
  qint64 bodyReadLimit = -1;  // read no more of a body than this, answer, close
  QList<RecordedRequest> requests;
  // Sockets still being served, kept so the destructor can shut them down and wake workers blocked
  // in recv.
  std::set<int> connections;
  std::thread acceptor;
  // One thread is added per connection, and they are joined only in the destructor, so finished
  // threads stay here until then.
  std::vector<std::thread> workers;

  void acceptLoop();
  void serve(int socket);
  bool readRequest(int socket, QByteArray& buffer, RecordedRequest& request);
};

namespace {

bool sendAll(int socket, const QByteArray& bytes) {
  qsizetype sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
    // which would end the test process.
    const ssize_t n = ::send(socket, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += n;
  }
  return true;
}

// Appends what the socket has; false when the peer closed or the server stops.
bool receiveMore(int socket, QByteArray& buffer) {
  // recv returns as soon as any bytes are there, so one request may take several calls.
  char chunk[65536];
  const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
  // Zero means the peer closed; a negative result covers errors, including the shutdown done by
  // the destructor.
  if (n <= 0) return false;
  buffer.append(chunk, n);
  return true;
}

// Only the phrase on the status line depends on this; an unlisted code still goes out with its
// number.
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// Bytes past one request stay in buffer for the next call, so pipelined requests on a kept-alive
// connection are read in order.
bool TestHttpServer::State::readRequest(int socket, QByteArray& buffer, RecordedRequest& request) {
  qsizetype headerEnd;
  while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0)
    if (!receiveMore(socket, buffer)) return false;
  // Splitting on '\n' and trimming each line handles CRLF line ends.
  const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
  buffer.remove(0, headerEnd + 4);
  const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
  // A request line without exactly three space-separated parts ends the connection.
  if (requestLine.size() != 3) return false;
  request.method = requestLine[0];
  request.target = requestLine[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    // Lines with no colon, or with the colon first, are dropped; names keep their spelling and
    // order.
    if (colon > 0) request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
  }
  // Clients that send "Expect: 100-continue" wait for this interim reply before sending the body.
  if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
      !sendAll(socket, "HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  bool keep;
  qint64 limit;
  {
    std::lock_guard lock(mutex);
    keep = keepBodies;
    limit = bodyReadLimit;
  }
  // toLongLong gives 0 for a missing or non-numeric header, so no body is read in that case.
  qint64 remaining = request.header("Content-Length").toLongLong();
  // Example: Content-Length 1000 with a limit of 100 reads 100 bytes and records bodyUnread 900,
  // and serve then closes after answering.
  if (limit >= 0 && remaining > limit) {
    request.bodyUnread = remaining - limit;
    remaining = limit;
  }
  while (remaining > 0) {
    if (buffer.isEmpty() && !receiveMore(socket, buffer)) return false;
    // Buffered bytes are used first, and nothing past the counted body is taken, so the next
    // request's bytes stay in buffer.
    const qsizetype take = static_cast<qsizetype>(std::min<qint64>(remaining, buffer.size()));
    if (keep) request.body.append(buffer.constData(), take);
    // Counted even when bytes are not kept, so large uploads can still be checked by size.
    request.bodySize += take;
    remaining -= take;
    buffer.remove(0, take);
  }
  return true;
}

void TestHttpServer::State::serve(int socket) {
  QByteArray buffer;
  while (!stopping) {
    RecordedRequest request;
    if (!readRequest(socket, buffer, request)) break;
    Handler current;
    {
      std::lock_guard lock(mutex);
      // The request is recorded before the handler runs, so a test sees it even when the answer is
      // delayed or dropped.
      requests.append(request);
      // The handler is copied under the lock and called outside it, so a slow handler doesn't
      // block respondWith or requests().
      current = handler;
    }
    const CannedResponse response = current(request);
    if (response.closeWithoutAnswer) break;
    if (response.delay.count() > 0) {
      std::unique_lock lock(mutex);
      // A condition wait rather than a sleep, so the destructor's notify_all cuts a long delay
      // short.
      wake.wait_for(lock, response.delay, [this] { return stopping.load(); });
      if (stopping) break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    // Content-Length always comes from the response body; handler headers follow it.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!sendAll(socket, head + response.body)) break;
    // The unread rest of the body would otherwise be parsed as the next request.
    if (request.bodyUnread > 0) break;  // closed with the rest of the body unread
    if (request.header("Connection").compare("close", Qt::CaseInsensitive) == 0) break;
  }
  {
    std::lock_guard lock(mutex);
    // Removed under the lock before close, so the destructor never shuts down a descriptor number
    // that may already be reused.
    connections.erase(socket);
  }
  ::close(socket);
}

void TestHttpServer::State::acceptLoop() {
  while (!stopping) {
    pollfd waiting{listener, POLLIN, 0};
    // The 50 ms poll timeout lets the loop notice stopping instead of blocking in accept.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int socket = ::accept(listener, nullptr, nullptr);
    if (socket < 0) continue;
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex);
    connections.insert(socket);
    // Registering the socket and starting its worker under the lock keeps them in step with the
    // destructor, which reads both under the same lock.
    workers.emplace_back([this, socket] { serve(socket); });
  }
}

TestHttpServer::TestHttpServer() : m_state(std::make_shared<State>()) {
  State& state = *m_state;
  state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zero-initialised port asks the kernel for a free one, which getsockname then reads back.
  if (state.listener < 0 || ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(state.listener, 64) != 0 ||
      ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error(std::string("test server: ") + std::strerror(errno));
  state.port = ntohs(address.sin_port);
  // The thread holds a reference into State; the destructor joins it before State can be freed.
  state.acceptor = std::thread([&state] { state.acceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
  State& state = *m_state;
  {
    std::lock_guard lock(state.mutex);
    // Set under the mutex so a worker can't miss it between checking the wait predicate and
    // starting to wait.
    state.stopping = true;
    // shutdown, unlike close, wakes workers blocked in recv or send while each descriptor stays
    // valid until its own worker closes it.
    for (const int socket : state.connections) ::shutdown(socket, SHUT_RDWR);
  }
  state.wake.notify_all();
  state.acceptor.join();
  ::close(state.listener);
  // No new workers start once the acceptor has stopped.
  for (std::thread& worker : state.workers) worker.join();
}

quint16 TestHttpServer::port() const { return m_state->port; }

QString TestHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void TestHttpServer::respond(CannedResponse response) {
  // The response is captured by copy and returned by value for each request.
  respondWith([response](const RecordedRequest&) { return response; });
}

void TestHttpServer::respondWith(Handler handler) {
  std::lock_guard lock(m_state->mutex);
  m_state->handler = std::move(handler);
}

void TestHttpServer::setKeepBodies(bool keep) {
  std::lock_guard lock(m_state->mutex);
  m_state->keepBodies = keep;
}

void TestHttpServer::answerBeforeTheWholeBody(qint64 bytes) {
  std::lock_guard lock(m_state->mutex);
  m_state->bodyReadLimit = bytes;
}

QList<RecordedRequest> TestHttpServer::requests() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->requests;
}

int TestHttpServer::requestCount() const {
  std::lock_guard lock(m_state->mutex);
  return static_cast<int>(m_state->requests.size());
}

quint16 closedPort() {
  // Bind, read the port the kernel chose, and close: nothing listens there now.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(socket, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket);
  return ntohs(address.sin_port);
}

// Compact output has no whitespace between tokens, so bodies compare byte for byte.
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace velto::test
