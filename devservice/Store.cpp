/*
 * Keeps the service's devices, access keys and meetings in one SQLite file, using a small wrapper
 * that owns one prepared statement. The constructor opens the database, turns on write-ahead
 * logging, and creates the three tables and their indexes if they are absent. It also adds the
 * idempotency column to an older meetings table. Each public method takes m_mutex, prepares its
 * statement, binds values in placeholder order and steps it, and any SQLite error becomes
 * std::runtime_error carrying the connection's message. deviceAt and meetingAt read columns by
 * position, so they depend on the order in the shared SELECT prefixes.
 */
#include "devservice/Store.h"

#include <stdexcept>

namespace devservice {

// A prepared statement bound by position; finalised on destruction.
class Store::Statement {
 public:
  // If preparing fails, the constructor throws and the destructor does not run; otherwise the
  // destructor finalises the statement.
  Statement(sqlite3* db, const char* sql) : m_db(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { sqlite3_finalize(m_stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(const std::string& text) {
    // m_index is incremented before use because SQLite numbers parameters from 1, so successive
    // bind calls fill the ? marks left to right. SQLITE_TRANSIENT makes SQLite take its own copy
    // of the text.
    check(sqlite3_bind_text(m_stmt, ++m_index, text.data(), int(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Statement& bind(const std::optional<std::string>& text) {
    if (!text) {
      // An empty optional, such as a device without a license key, is stored as SQL NULL.
      check(sqlite3_bind_null(m_stmt, ++m_index));
      return *this;
    }
    return bind(*text);
  }
  Statement& bind(std::int64_t value) {
    check(sqlite3_bind_int64(m_stmt, ++m_index, value));
    return *this;
  }
  // True while there is a row to read.
  bool step() {
    const int result = sqlite3_step(m_stmt);
    if (result == SQLITE_ROW) return true;
    // Any result other than a row or completion, for example a constraint violation or a busy
    // database, throws.
    if (result != SQLITE_DONE) fail();
    return false;
  }
  std::string text(int column) const {
    const auto* value = sqlite3_column_text(m_stmt, column);
    // A NULL column reads as an empty string. The length comes from sqlite3_column_bytes.
    return value ? std::string(reinterpret_cast<const char*>(value), std::size_t(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
  }
  std::optional<std::string> optionalText(int column) const {
    // Unlike text, this keeps NULL apart from an empty string.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
  }
  std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

 private:
  void check(int result) {
    if (result != SQLITE_OK) fail();
  }
  [[noreturn]] void fail() { throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(m_db)); }

  sqlite3* m_db;
  sqlite3_stmt* m_stmt = nullptr;
  int m_index = 0;
};

Store::Store(const std::string& databasePath) {
  if (sqlite3_open(databasePath.c_str(), &m_db) != SQLITE_OK) {
    // sqlite3_open can hand back a connection even when it fails. That connection holds the error
    // message and is still closed; a null handle means it could not be allocated.
    const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    throw std::runtime_error("cannot open " + databasePath + ": " + message);
  }
  // A statement waits up to 2000 ms for another connection's lock before it fails as busy.
  sqlite3_busy_timeout(m_db, 2000);
  execute("PRAGMA journal_mode=WAL");
  execute(
      "CREATE TABLE IF NOT EXISTS devices (device_id TEXT PRIMARY KEY, code TEXT NOT NULL, expires_at_ms INTEGER "
      "NOT NULL, license_key TEXT, last_poll_ms INTEGER NOT NULL DEFAULT 0)");
  execute("CREATE INDEX IF NOT EXISTS devices_code ON devices(code)");
  execute(
      "CREATE TABLE IF NOT EXISTS access_keys (key TEXT PRIMARY KEY, email TEXT NOT NULL, created_at_ms INTEGER NOT "
      "NULL, revoked INTEGER NOT NULL DEFAULT 0)");
  execute(
      "CREATE TABLE IF NOT EXISTS meetings (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL, title TEXT NOT "
      "NULL, speakers TEXT, visibility TEXT, confidentiality TEXT, team_id TEXT, file_name TEXT NOT NULL, stored_path "
      "TEXT NOT NULL, size INTEGER NOT NULL, uploaded_at_ms INTEGER NOT NULL, idempotency_key TEXT)");
  // A data folder from before idempotency keys gets the column.
  bool hasKeyColumn = false;
  // table_info gives one row per column, with the column's name in position 1.
  for (Statement columns(m_db, "PRAGMA table_info(meetings)"); columns.step();)
    hasKeyColumn = hasKeyColumn || columns.text(1) == "idempotency_key";
  if (!hasKeyColumn) execute("ALTER TABLE meetings ADD COLUMN idempotency_key TEXT");
  // SQLite treats NULLs as distinct in a unique index, so meetings without an idempotency key
  // never collide with each other.
  execute("CREATE UNIQUE INDEX IF NOT EXISTS meetings_once ON meetings(email, idempotency_key)");
}

Store::~Store() { sqlite3_close(m_db); }

// Runs a statement to completion and ignores any rows it returns.
void Store::execute(const char* sql) {
  Statement statement(m_db, sql);
  while (statement.step()) {
  }
}

void Store::addDevice(const Device& device) {
  std::lock_guard lock(m_mutex);
  // A device_id that is already stored violates the primary key, so step throws.
  Statement(m_db, "INSERT INTO devices (device_id, code, expires_at_ms, license_key, last_poll_ms) VALUES (?, ?, ?, ?, ?)")
      .bind(device.deviceId)
      .bind(device.code)
      .bind(device.expiresAtMs)
      .bind(device.licenseKey)
      .bind(device.lastPollMs)
      .step();
}

namespace {
constexpr const char* deviceColumns = "SELECT device_id, code, expires_at_ms, license_key, last_poll_ms FROM devices ";
}

// Positions match deviceColumns: id, code, expiry, license key, last poll.
Device Store::deviceAt(const Statement& row) {
  return Device{row.text(0), row.text(1), row.integer(2), row.optionalText(3), row.integer(4)};
}

std::optional<Device> Store::deviceById(const std::string& deviceId) {
  std::lock_guard lock(m_mutex);
  // deviceColumns ends with a space so the WHERE clause can be appended directly.
  Statement query(m_db, (std::string(deviceColumns) + "WHERE device_id = ?").c_str());
  query.bind(deviceId);
  if (!query.step()) return std::nullopt;
  return deviceAt(query);
}

std::optional<Device> Store::deviceByCode(const std::string& code) {
  std::lock_guard lock(m_mutex);
  // The newest device with this code; an old one may have had the same code.
  Statement query(m_db, (std::string(deviceColumns) + "WHERE code = ? ORDER BY rowid DESC LIMIT 1").c_str());
  query.bind(code);
  if (!query.step()) return std::nullopt;
  return deviceAt(query);
}

void Store::linkDevice(const std::string& deviceId, const std::string& licenseKey) {
  std::lock_guard lock(m_mutex);
  // The license_key IS NULL condition links a device only once. A later call for an already linked
  // device, or a call for an unknown id, updates no row and raises no error.
  Statement(m_db, "UPDATE devices SET license_key = ? WHERE device_id = ? AND license_key IS NULL")
      .bind(licenseKey)
      .bind(deviceId)
      .step();
}

void Store::notePoll(const std::string& deviceId, std::int64_t atMs) {
  std::lock_guard lock(m_mutex);
  // An unknown device id updates nothing and raises no error.
  Statement(m_db, "UPDATE devices SET last_poll_ms = ? WHERE device_id = ?").bind(atMs).bind(deviceId).step();
}

void Store::addKey(const AccessKey& key) {
  std::lock_guard lock(m_mutex);
  Statement(m_db, "INSERT INTO access_keys (key, email, created_at_ms, revoked) VALUES (?, ?, ?, ?)")
      .bind(key.key)
      .bind(key.email)
      .bind(key.createdAtMs)
      .bind(std::int64_t(key.revoked))
      .step();
}

std::optional<std::string> Store::emailForActiveKey(const std::string& key) {
  std::lock_guard lock(m_mutex);
  // An unknown key and a revoked key both give nullopt.
  Statement query(m_db, "SELECT email FROM access_keys WHERE key = ? AND revoked = 0");
  query.bind(key);
  if (!query.step()) return std::nullopt;
  return query.text(0);
}

void Store::revokeKey(const std::string& key) {
  std::lock_guard lock(m_mutex);
  Statement(m_db, "UPDATE access_keys SET revoked = 1 WHERE key = ?").bind(key).step();
}

void Store::revokeKeyById(std::int64_t id) {
  std::lock_guard lock(m_mutex);
  // id is the access_keys rowid, which keys() returns as AccessKey::id.
  Statement(m_db, "UPDATE access_keys SET revoked = 1 WHERE rowid = ?").bind(id).step();
}

std::vector<AccessKey> Store::keys() {
  std::lock_guard lock(m_mutex);
  Statement query(m_db,
                  "SELECT rowid, key, email, created_at_ms, revoked FROM access_keys ORDER BY created_at_ms DESC");
  std::vector<AccessKey> result;
  // Column 0 is the rowid, used as the key's id.
  while (query.step())
    result.push_back({query.integer(0), query.text(1), query.text(2), query.integer(3), query.integer(4) != 0});
  return result;
}

Store::Added Store::addMeeting(const Meeting& meeting) {
  std::lock_guard lock(m_mutex);
  // The lookup and the insert run under the same lock, so a repeat call with the same email and
  // key returns the first meeting's id with isNew false. Meetings without a key skip the lookup
  // and are always inserted.
  if (meeting.idempotencyKey) {
    Statement earlier(m_db, "SELECT id FROM meetings WHERE email = ? AND idempotency_key = ?");
    earlier.bind(meeting.email).bind(meeting.idempotencyKey);
    if (earlier.step()) return {earlier.integer(0), false};
  }
  Statement(m_db,
            "INSERT INTO meetings (email, title, speakers, visibility, confidentiality, team_id, file_name, "
            "stored_path, size, uploaded_at_ms, idempotency_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(meeting.email)
      .bind(meeting.title)
      .bind(meeting.speakers)
      .bind(meeting.visibility)
      .bind(meeting.confidentiality)
      .bind(meeting.teamId)
      .bind(meeting.fileName)
      .bind(meeting.storedPath)
      .bind(meeting.size)
      .bind(meeting.uploadedAtMs)
      .bind(meeting.idempotencyKey)
      .step();
  // id is INTEGER PRIMARY KEY, so it equals the rowid. Holding the lock keeps other inserts made
  // through this Store from changing the last rowid before it is read.
  return {sqlite3_last_insert_rowid(m_db), true};
}

namespace {
constexpr const char* meetingColumns =
    "SELECT id, email, title, speakers, visibility, confidentiality, team_id, file_name, stored_path, size, "
    "uploaded_at_ms FROM meetings ";
}

// Positions match meetingColumns. idempotencyKey is not selected, so it keeps its empty default.
Meeting Store::meetingAt(const Statement& row) {
  return Meeting{row.integer(0),      row.text(1),         row.text(2), row.optionalText(3),
                 row.optionalText(4), row.optionalText(5), row.optionalText(6), row.text(7),
                 row.text(8),         row.integer(9),      row.integer(10)};
}

std::vector<Meeting> Store::meetings() {
  std::lock_guard lock(m_mutex);
  // The highest ids come first.
  Statement query(m_db, (std::string(meetingColumns) + "ORDER BY id DESC").c_str());
  std::vector<Meeting> result;
  while (query.step()) result.push_back(meetingAt(query));
  return result;
}

std::optional<Meeting> Store::meeting(std::int64_t id) {
  std::lock_guard lock(m_mutex);
  Statement query(m_db, (std::string(meetingColumns) + "WHERE id = ?").c_str());
  query.bind(id);
  if (!query.step()) return std::nullopt;
  return meetingAt(query);
}

}  // namespace devservice
