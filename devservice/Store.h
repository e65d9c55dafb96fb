#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

struct Device {
  std::string deviceId;
  std::string code;
  std::int64_t expiresAtMs = 0;
  std::optional<std::string> licenseKey;  // set once a person confirmed the code
  std::int64_t lastPollMs = 0;
};

struct AccessKey {
  std::int64_t id = 0;  // what pages name a key by: the key itself is a secret
  std::string key;
  std::string email;
  std::int64_t createdAtMs = 0;
  bool revoked = false;
};

struct Meeting {
  std::int64_t id = 0;
  std::string email;
  std::string title;
  std::optional<std::string> speakers;
  std::optional<std::string> visibility;
  std::optional<std::string> confidentiality;
  std::optional<std::string> teamId;
  std::string fileName;    // as the client sent it; shown, never used as a path
  std::string storedPath;  // under the data directory, chosen by the service
  std::int64_t size = 0;
  std::int64_t uploadedAtMs = 0;
  std::optional<std::string> idempotencyKey = {};  // the client's, one meeting per key and account
};

// Everything the service keeps, in one SQLite file. Safe to use from the HTTP
// server's worker threads; every statement is prepared with bound values.
class Store {
 public:
  explicit Store(const std::string& databasePath);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void addDevice(const Device& device);
  std::optional<Device> deviceById(const std::string& deviceId);
  std::optional<Device> deviceByCode(const std::string& code);
  void linkDevice(const std::string& deviceId, const std::string& licenseKey);
  void notePoll(const std::string& deviceId, std::int64_t atMs);

  void addKey(const AccessKey& key);
  std::optional<std::string> emailForActiveKey(const std::string& key);
  void revokeKey(const std::string& key);
  void revokeKeyById(std::int64_t id);
  std::vector<AccessKey> keys();

  // The new meeting's id; or, when the account already has a meeting with
  // the same idempotency key, that meeting's id and nothing is added.
  struct Added {
    std::int64_t id = 0;
    bool isNew = true;
  };
  Added addMeeting(const Meeting& meeting);
  std::vector<Meeting> meetings();
  std::optional<Meeting> meeting(std::int64_t id);

 private:
  class Statement;
  void execute(const char* sql);
  static Device deviceAt(const Statement& row);
  static Meeting meetingAt(const Statement& row);

  std::mutex m_mutex;
  sqlite3* m_db = nullptr;
};

}  // namespace devservice
