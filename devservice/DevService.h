#pragma once

#include "devservice/ConnectionLimitedServer.h"
#include "devservice/Store.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace devservice {

// Workers serving connections, and how many of them one client address may
// hold at a time: more than a browser and the app open together, and few
// enough that one client can't take every worker.
inline constexpr std::size_t workerThreads = 48;
inline constexpr std::size_t connectionsPerAddress = 16;

struct Options {
  std::string host = "127.0.0.1";
  int port = 8765;  // 0 picks a free port
  std::filesystem::path dataDir;
  std::string email = "demo@velto.example";  // the one account every link belongs to
  int codeLifetimeSeconds = 600;
  int minPollGapMs = 1000;  // polls closer together than this get 429
  std::string defaultVisibility = "team";
  std::string defaultConfidentiality = "internal";
  std::vector<std::pair<std::string, std::string>> teams{{"team-eng", "Engineering"}, {"team-ops", "Operations"}};
};

// A small stand-in for the Velto service: device linking, organisation defaults,
// teams, uploads, and pages to confirm a code and to listen to what arrived.
class DevService {
 public:
  explicit DevService(Options options);

  // Binds the listening socket; false when the address is taken.
  bool bind();
  int port() const { return m_port; }
  // The address the service names in "linked" answers: where it listens.
  std::string baseURL() const;
  // Serves until stop() is called from another thread.
  void run();
  void stop();
  Store& store() { return *m_store; }

 private:
  // Whether a request's Host header names this service.
  bool servesHost(const std::string& host) const;
  void addRoutes();
  void deviceCode(const httplib::Request& request, httplib::Response& response);
  void devicePoll(const httplib::Request& request, httplib::Response& response);
  std::optional<std::string> authenticatedEmail(const httplib::Request& request);
  void orgSettings(const httplib::Request& request, httplib::Response& response);
  void userProfile(const httplib::Request& request, httplib::Response& response);
  void upload(const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader);
  void linkPage(const httplib::Request& request, httplib::Response& response);
  void confirmLink(const httplib::Request& request, httplib::Response& response);
  void homePage(const httplib::Request& request, httplib::Response& response);
  void recording(const httplib::Request& request, httplib::Response& response);
  std::string newAccessKey();
  bool deviceCodeRateLimited();

  Options m_options;
  std::unique_ptr<Store> m_store;
  ConnectionLimitedServer m_server{connectionsPerAddress};
  int m_port = 0;
  std::mutex m_rateMutex;
  std::deque<std::int64_t> m_recentCodeRequests;
};

std::int64_t nowMs();

}  // namespace devservice
