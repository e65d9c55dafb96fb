#include "devservice/ConnectionLimitedServer.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

namespace devservice {
namespace {

using std::chrono::milliseconds;

milliseconds toMs(time_t seconds, time_t microseconds) {
  return std::chrono::seconds(seconds) +
         std::chrono::duration_cast<milliseconds>(std::chrono::microseconds(microseconds));
}

// poll() on one socket: above 0 when it is ready (or hung up), 0 on time-out,
// below 0 on failure.
int waitFor(socket_t sock, short events, milliseconds timeout) {
  pollfd entry{sock, events, 0};
  int ready;
  do ready = ::poll(&entry, 1, int(timeout.count()));
  while (ready < 0 && errno == EINTR);
  return ready;
}

// The numeric address and port of either end of a connection.
bool endpoint(socket_t sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return false;
  std::array<char, NI_MAXHOST> host{};
  std::array<char, NI_MAXSERV> service{};
  if (::getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return false;
  ip = host.data();
  port = std::atoi(service.data());
  return true;
}

std::optional<std::string> peerAddress(socket_t sock) {
  std::string ip;
  int port = 0;
  if (!endpoint(sock, true, ip, port)) return std::nullopt;
  return ip;
}

// One request's view of a connection, as httplib's request handling reads
// and writes it: reads are buffered and wait at most the read time-out for
// data, writes at most the write time-out for room, and nothing is written to
// a client that has hung up.
class SocketStream final : public httplib::Stream {
 public:
  SocketStream(socket_t sock, milliseconds readTimeout, milliseconds writeTimeout)
      : m_sock(sock), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout) {}

  bool is_readable() const override { return waitFor(m_sock, POLLIN, m_readTimeout) > 0; }
  bool is_writable() const override { return waitFor(m_sock, POLLOUT, m_writeTimeout) > 0 && clientStillThere(); }

  ssize_t read(char* data, size_t size) override {
    if (m_offset < m_filled) return ssize_t(takeBuffered(data, size));
    if (!is_readable()) return -1;
    if (size >= m_buffer.size()) return receive(data, size);
    const ssize_t received = receive(m_buffer.data(), m_buffer.size());
    if (received <= 0) return received;
    m_offset = 0;
    m_filled = std::size_t(received);
    return ssize_t(takeBuffered(data, size));
  }

  ssize_t write(const char* data, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t sent;
    do sent = ::send(m_sock, data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { endpoint(m_sock, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endpoint(m_sock, false, ip, port); }
  socket_t socket() const override { return m_sock; }

 private:
  std::size_t takeBuffered(char* data, std::size_t size) {
    const std::size_t taken = std::min(size, m_filled - m_offset);
    std::memcpy(data, m_buffer.data() + m_offset, taken);
    m_offset += taken;
    return taken;
  }

  ssize_t receive(char* data, std::size_t size) {
    ssize_t received;
    do received = ::recv(m_sock, data, size, 0);
    while (received < 0 && errno == EINTR);
    return received;
  }

  // Nothing waiting to be read, or data rather than the end of the stream.
  bool clientStillThere() const {
    if (waitFor(m_sock, POLLIN, milliseconds(0)) == 0) return true;
    char byte;
    return ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  socket_t m_sock;
  milliseconds m_readTimeout;
  milliseconds m_writeTimeout;
  std::array<char, 4096> m_buffer{};
  std::size_t m_offset = 0;
  std::size_t m_filled = 0;
};

}  // namespace

ConnectionLimitedServer::ConnectionLimitedServer(std::size_t perAddress) : m_limit(perAddress) {}

void ConnectionLimitedServer::lengthenAcceptQueue() {
  if (svr_sock_ != INVALID_SOCKET) ::listen(svr_sock_, SOMAXCONN);
}

bool ConnectionLimitedServer::process_and_close_socket(socket_t sock) {
  bool served = false;
  if (const std::optional<std::string> address = peerAddress(sock); address && admit(*address)) {
    struct Release {
      ConnectionLimitedServer& server;
      const std::string& address;
      ~Release() { server.release(address); }
    } release{*this, *address};
    served = serve(sock);
  }
  ::shutdown(sock, SHUT_RDWR);
  httplib::detail::close_socket(sock);
  return served;
}

// Requests one after another on one connection, as many as keep-alive allows.
bool ConnectionLimitedServer::serve(socket_t sock) {
  bool served = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && nextRequestArrives(sock); --left) {
    SocketStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_), toMs(write_timeout_sec_, write_timeout_usec_));
    bool closedByClient = false;
    served = process_request(stream, left == 1, closedByClient, nullptr);
    if (!served || closedByClient) break;
  }
  return served;
}

// Waits up to the keep-alive time-out for the next request to start; false
// when it doesn't, or when the server stops meanwhile.
bool ConnectionLimitedServer::nextRequestArrives(socket_t sock) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= milliseconds(0)) return false;
    const int ready = waitFor(sock, POLLIN, std::min(left, milliseconds(100)));
    if (ready != 0) return ready > 0;
  }
  return false;
}

bool ConnectionLimitedServer::admit(const std::string& address) {
  std::lock_guard lock(m_mutex);
  Open& open = m_open[address];
  if (open.connections < m_limit) {
    ++open.connections;
    return true;
  }
  if (!open.refusing) {
    std::cerr << "refusing further connections from " << address << ": " << open.connections << " open" << std::endl;
    open.refusing = true;
  }
  return false;
}

void ConnectionLimitedServer::release(const std::string& address) {
  std::lock_guard lock(m_mutex);
  const auto found = m_open.find(address);
  if (found != m_open.end() && --found->second.connections == 0) m_open.erase(found);
}

}  // namespace devservice
