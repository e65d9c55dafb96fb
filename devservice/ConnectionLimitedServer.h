#pragma once

#include <httplib.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace devservice {

// An HTTP server that serves at most a fixed number of connections from any
// one client address at a time, so a client holding connections open keeps
// only that many workers busy. A connection over the limit is closed as soon
// as a worker takes it up, before anything is read from it.
//
// httplib keeps its own per-connection loop private, so this class serves a
// connection itself: the same keep-alive loop and time-outs as httplib's,
// around httplib's request handling. It also stops waiting on idle keep-alive
// connections once the server is stopped.
class ConnectionLimitedServer : public httplib::Server {
 public:
  explicit ConnectionLimitedServer(std::size_t perAddress);

  // httplib listens with room for 5 connections waiting to be accepted, so a
  // burst of connections from one client has the kernel drop others', to be
  // tried again a second later; this asks for the system's most. Call once
  // bound.
  void lengthenAcceptQueue();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool serve(socket_t sock);
  bool nextRequestArrives(socket_t sock) const;
  bool admit(const std::string& address);
  void release(const std::string& address);

  struct Open {
    std::size_t connections = 0;
    bool refusing = false;  // said so in the log since the address last had none open
  };

  const std::size_t m_limit;
  std::mutex m_mutex;
  std::unordered_map<std::string, Open> m_open;
};

}  // namespace devservice
