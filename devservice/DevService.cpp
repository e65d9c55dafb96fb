/*
 * Serves a local HTTP service over ConnectionLimitedServer: device-code linking, org settings and
 * a user profile behind an access key, multipart meeting uploads into a Store plus a recordings
 * directory, and HTML pages from pages:: for linking, setup and listing. The constructor prepares
 * the data directory and store, sets time-outs, the worker pool, the Host check and the exception
 * handler, then registers every route. bind() must succeed before run(), which blocks until stop()
 * is called. A device asks deviceCode for a code, a person confirms it on /link, which stores a
 * fresh access key against the device, and devicePoll then hands that key out; later requests
 * prove themselves with it through authenticatedEmail. Persistent state lives in m_store; the only
 * shared in-memory state is the code-request window guarded by m_rateMutex.
 */
#include "devservice/DevService.h"

#include "devservice/Pages.h"
#include "devservice/Secrets.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <fstream>
#include <iostream>

namespace devservice {

using httplib::Request;
using httplib::Response;
using nlohmann::json;

// Wall-clock milliseconds since the epoch; expiries, poll times, key and upload times all use this
// one clock, so they compare with each other directly.
std::int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// One window shared by every client, not kept per address: a 21st request within 60 seconds gets
// 429 whoever sends it.
constexpr std::size_t maxCodeRequestsPerMinute = 20;
// 65536 bytes per non-audio part; further bytes of that part are dropped and the upload is
// refused.
constexpr std::size_t maxTextFieldBytes = 64 * 1024;

// A stored value with bad bytes (a row an older version accepted) comes out
// with replacement characters instead of failing the whole answer.
void sendJSON(Response& response, const json& body, int status = 200) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// Strict UTF-8: well-formed sequences only, no overlongs, surrogates or values past U+10FFFF.
bool isUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
    // 4; a continuation byte or 0xF8 and above in lead position gives 0 and fails.
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    // A sequence cut short by the end of the text also fails here.
    if (length == 0 || i + length > text.size()) return false;
    // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F (5 bits) for length 2, 0x0F for 3,
    // 0x07 for 4.
    std::uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // The smallest value each length may encode; anything below it is overlong, e.g. C0 80 decodes
    // to 0, which is under 0x80 and is rejected.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void sendText(Response& response, int status, const std::string& text) {
  response.status = status;
  response.set_content(text, "text/plain; charset=utf-8");
}

// Forms act only when posted from this service's own pages: a browser tells
// where a post comes from (Sec-Fetch-Site, Origin), so another web page can't
// make it confirm a code, create or revoke a key. Tools that send neither
// header (curl, tests) are let through.
bool fromOwnPage(const Request& request, Response& response) {
  const std::string site = request.get_header_value("Sec-Fetch-Site");
  const std::string origin = request.get_header_value("Origin");
  const bool crossSite = (!site.empty() && site != "same-origin" && site != "none") ||
                         (!origin.empty() && origin != "http://" + request.get_header_value("Host"));
  if (crossSite) sendText(response, 403, "This form is accepted from this service's own pages only");
  return !crossSite;
}

void sendPage(Response& response, const std::string& html, int status = 200) {
  response.status = status;
  // Loads resources from this origin only and allows the inline style block that page() emits;
  // inline script is not allowed.
  response.set_header("Content-Security-Policy", "default-src 'self'; style-src 'unsafe-inline'");
  response.set_content(html, "text/html; charset=utf-8");
}

}  // namespace

DevService::DevService(Options options) : m_options(std::move(options)) {
  // Made up front so upload can open its file without creating folders; create_directories throws
  // if it can't.
  std::filesystem::create_directories(m_options.dataDir / "recordings");
  m_store = std::make_unique<Store>((m_options.dataDir / "devservice.sqlite3").string());
  // 2 << 30 is 2147483648 bytes (2 GiB), the largest body accepted, mainly for audio.
  m_server.set_payload_max_length(std::size_t(2) << 30);
  // Slow clients: a few seconds to send a request's headers or any further
  // piece, and workers enough that stalled connections leave others
  // answered; one address holds at most connectionsPerAddress of them.
  m_server.set_read_timeout(5, 0);
  m_server.set_write_timeout(5, 0);
  // nextRequestArrives waits this long between requests on one connection.
  m_server.set_keep_alive_timeout(5);
  // httplib calls this to build its worker pool of workerThreads threads.
  m_server.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
  m_server.set_logger([](const Request& request, const Response& response) {
    std::cerr << request.method << ' ' << request.path << " -> " << response.status << std::endl;
  });
  // A page on another name that resolves to this machine (DNS rebinding)
  // must not drive the service: only the names it is reached by are served.
  m_server.set_pre_routing_handler([this](const Request& request, Response& response) {
    // Unhandled lets normal routing go on to the matching route.
    if (servesHost(request.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
    // 421 Misdirected Request: the Host header names something this service does not answer to.
    sendText(response, 421, "This service answers to 127.0.0.1 and localhost only");
    return httplib::Server::HandlerResponse::Handled;
  });
  m_server.set_exception_handler([](const Request& request, Response& response, std::exception_ptr error) {
    try {
      // Rethrown only to read the message; a non-std exception is not logged but still gets the
      // same 500.
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::cerr << request.method << ' ' << request.path << " failed: " << e.what() << std::endl;
    } catch (...) {
    }
    sendText(response, 500, "Internal error");
  });
  addRoutes();
}

bool DevService::servesHost(const std::string& host) const {
  if (host.empty()) return true;  // an HTTP/1.0 client names none; a browser always does
  std::string name = host;
  // Strips a port only when no ']' follows the last colon: "[::1]:8765" becomes "[::1]",
  // "localhost:8765" becomes "localhost", and a bare "[::1]" keeps its colons.
  if (const auto colon = name.rfind(':'); colon != std::string::npos && name.find(']', colon) == std::string::npos)
    name.erase(colon);  // the port
  // Host names compare without regard to case, so "LocalHost" matches.
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The configured host is accepted too, so binding to another name still serves requests
  // addressed to it.
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" || name == m_options.host;
}

bool DevService::bind() {
  bool bound;
  if (m_options.port == 0) {
    // Port 0 lets httplib pick a free port and return it; a result of 0 or below means binding
    // failed.
    m_port = m_server.bind_to_any_port(m_options.host);
    bound = m_port > 0;
  } else {
    m_port = m_options.port;
    bound = m_server.bind_to_port(m_options.host, m_port);
  }
  // Only once bound, since it re-listens on the bound socket.
  if (bound) m_server.lengthenAcceptQueue();
  return bound;
}

std::string DevService::baseURL() const { return "http://" + m_options.host + ":" + std::to_string(m_port); }

void DevService::run() { m_server.listen_after_bind(); }

void DevService::stop() { m_server.stop(); }

void DevService::addRoutes() {
  m_server.Post("/auth/device-code", [this](const Request& q, Response& r) { deviceCode(q, r); });
  // matches[1] is the device id, possibly empty; devicePoll answers 404 for any id the store
  // lacks.
  m_server.Get(R"(/auth/device-poll/(.*))", [this](const Request& q, Response& r) { devicePoll(q, r); });
  m_server.Get("/org/settings", [this](const Request& q, Response& r) { orgSettings(q, r); });
  m_server.Get("/user/me", [this](const Request& q, Response& r) { userProfile(q, r); });
  // A content-reader route, so upload streams the body part by part instead of httplib holding the
  // whole body in memory.
  m_server.Post("/meetings/upload", [this](const Request& q, Response& r, const httplib::ContentReader& reader) {
    upload(q, r, reader);
  });
  m_server.Get("/link", [this](const Request& q, Response& r) { linkPage(q, r); });
  m_server.Post("/link", [this](const Request& q, Response& r) {
    // fromOwnPage has already sent 403 when it returns false.
    if (fromOwnPage(q, r)) confirmLink(q, r);
  });
  m_server.Get("/setup", [this](const Request&, Response& r) {
    // An empty key makes the page show the create button instead of a config snippet.
    sendPage(r, pages::setup(baseURL(), m_options.email, {}));
  });
  m_server.Post("/setup", [this](const Request& q, Response& r) {
    // Each accepted post stores another active key; nothing reuses an earlier one.
    if (fromOwnPage(q, r)) sendPage(r, pages::setup(baseURL(), m_options.email, newAccessKey()));
  });
  m_server.Get("/", [this](const Request& q, Response& r) { homePage(q, r); });
  m_server.Get(R"(/recordings/(\d+))", [this](const Request& q, Response& r) { recording(q, r); });
  m_server.Post("/keys/revoke", [this](const Request& q, Response& r) {
    if (!fromOwnPage(q, r)) return;
    const std::string id = q.get_param_value("key_id");
    // At most 18 digits keeps stoll within long long, e.g. 999999999999999999 is below
    // 9223372036854775807.
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 18)
      return sendText(r, 400, "Which key?");
    m_store->revokeKeyById(std::stoll(id));
    // 303 sends the browser to GET /, so reloading the page does not post the revoke again.
    r.set_redirect("/", 303);
  });
  m_server.Get("/api/meetings", [this](const Request&, Response& r) {
    json list = json::array();
    for (const Meeting& m : m_store->meetings()) {
      // An absent optional field becomes JSON null rather than an empty string.
      auto optional = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
      list.push_back({{"id", m.id}, {"email", m.email}, {"title", m.title}, {"speaker_names", optional(m.speakers)},
                      {"visibility", optional(m.visibility)}, {"confidentiality", optional(m.confidentiality)},
                      {"team_id", optional(m.teamId)}, {"file_name", m.fileName}, {"size", m.size},
                      {"stored_path", (m_options.dataDir / m.storedPath).string()}, {"uploaded_at_ms", m.uploadedAtMs}});
    }
    sendJSON(r, list);
  });
}

bool DevService::deviceCodeRateLimited() {
  std::lock_guard lock(m_rateMutex);
  const std::int64_t now = nowMs();
  while (!m_recentCodeRequests.empty() && m_recentCodeRequests.front() < now - 60'000) m_recentCodeRequests.pop_front();
  if (m_recentCodeRequests.size() >= maxCodeRequestsPerMinute) return true;
  m_recentCodeRequests.push_back(now);
  return false;
}

void DevService::deviceCode(const Request&, Response& response) {
  if (deviceCodeRateLimited()) return sendText(response, 429, "Too many device codes requested; wait a minute.");
  Device device;
  device.deviceId = randomHex(32);
  device.code = randomLinkCode();
  // Default lifetime 600 s gives an expiry 600000 ms from now; the int64 cast keeps the multiply
  // from overflowing int.
  device.expiresAtMs = nowMs() + std::int64_t(m_options.codeLifetimeSeconds) * 1000;
  m_store->addDevice(device);
  sendJSON(response, {{"code", device.code}, {"device_id", device.deviceId}, {"expires_in", m_options.codeLifetimeSeconds}});
}

void DevService::devicePoll(const Request& request, Response& response) {
  const std::optional<Device> device = m_store->deviceById(request.matches[1]);
  if (!device) return sendText(response, 404, "Unknown device");
  const std::int64_t now = nowMs();
  // Order matters: unknown 404, expired 410, too fast 429. Only a poll that passes all three is
  // recorded, so a refused fast poll does not restart the gap.
  if (now >= device->expiresAtMs) return sendText(response, 410, "Device code has expired");
  if (now - device->lastPollMs < m_options.minPollGapMs) return sendText(response, 429, "Polling too fast");
  m_store->notePoll(device->deviceId, now);
  // Stays pending until confirmLink stores a key for this device.
  if (!device->licenseKey) return sendJSON(response, {{"status", "pending"}});
  sendJSON(response,
           {{"status", "linked"}, {"license_key", *device->licenseKey}, {"email", m_options.email}, {"server", baseURL()}});
}

std::optional<std::string> DevService::authenticatedEmail(const Request& request) {
  const std::optional<std::string> email = m_store->emailForActiveKey(request.get_header_value("X-License-Key"));
  // Both headers must agree: a valid key sent with a different X-User-Email is treated as unknown.
  if (!email || *email != request.get_header_value("X-User-Email")) return std::nullopt;
  return email;
}

void DevService::orgSettings(const Request& request, Response& response) {
  if (!authenticatedEmail(request)) return sendText(response, 401, "Unknown license key");
  sendJSON(response, {{"default_visibility", m_options.defaultVisibility},
                      {"default_confidentiality", m_options.defaultConfidentiality}});
}

void DevService::userProfile(const Request& request, Response& response) {
  const std::optional<std::string> email = authenticatedEmail(request);
  if (!email) return sendText(response, 401, "Unknown license key");
  json teams = json::array();
  for (const auto& [id, name] : m_options.teams) teams.push_back({{"id", id}, {"name", name}});
  sendJSON(response, {{"email", *email}, {"teams", teams}});
}

void DevService::upload(const Request& request, Response& response, const httplib::ContentReader& reader) {
  const std::optional<std::string> email = authenticatedEmail(request);
  if (!email || !request.is_multipart_form_data()) {
    // Drain the body, so the client reads our answer instead of a reset connection.
    auto discard = [](const char*, std::size_t) { return true; };
    // A multipart body needs both a part-header callback and a content callback, even just to
    // discard it.
    if (request.is_multipart_form_data()) reader([](const httplib::MultipartFormData&) { return true; }, discard);
    else reader(discard);
    return email ? sendText(response, 400, "Expected a multipart form") : sendText(response, 401, "Unknown license key");
  }

  Meeting meeting;
  meeting.email = *email;
  // A random name keeps simultaneous uploads apart; the extension is fixed whatever the client's
  // file name.
  meeting.storedPath = "recordings/" + randomHex(16) + ".m4a";
  const std::filesystem::path stored = m_options.dataDir / meeting.storedPath;
  std::ofstream audio;
  bool sawAudio = false;
  std::optional<std::string> tooLong;  // the first text field over the limit
  std::string part;
  std::map<std::string, std::string> fields;

  const bool read = reader(
      [&](const httplib::MultipartFormData& header) {
        // httplib calls the header callback once per part, then the content callback for that
        // part's chunks; part tracks which part the chunks belong to.
        part = header.name;
        if (part == "audio") {
          sawAudio = true;
          meeting.fileName = header.filename;
          audio.open(stored, std::ios::binary | std::ios::trunc);
        } else {
          // Creates the entry, so a field sent empty still counts as present, e.g. an empty title
          // passes the "Missing title" check.
          fields[part];
        }
        return true;
      },
      [&](const char* data, std::size_t length) {
        if (part == "audio") {
          audio.write(data, std::streamsize(length));
          meeting.size += std::int64_t(length);
        } else if (fields[part].size() + length <= maxTextFieldBytes) {
          fields[part].append(data, length);
        } else if (!tooLong) {
          tooLong = part;
        }
        return true;
      });
  // Closing flushes, so a failed open, write or flush shows up in the !audio check below.
  audio.close();

  auto field = [&fields](const char* name) -> std::optional<std::string> {
    const auto found = fields.find(name);
    return found == fields.end() ? std::nullopt : std::optional(found->second);
  };
  const std::optional<std::string> title = field("title");
  // Checked before the missing-part checks; every refusal below removes the partly written file
  // first.
  if (tooLong) {
    std::filesystem::remove(stored);
    // The name is echoed only if it is valid UTF-8, so the text/plain answer stays valid.
    return sendText(response, 400, "Field '" + (isUtf8(*tooLong) ? *tooLong : std::string("?")) + "' is too long");
  }
  if (!read || !sawAudio || !audio || !title) {
    std::filesystem::remove(stored);
    return sendText(response, 400, !sawAudio ? "Missing audio file" : !title ? "Missing title" : "Malformed upload");
  }
  // Text goes into the store as UTF-8 only: one bad upload must not break
  // the listing for everyone.
  for (const auto& [name, value] : fields) {
    if (isUtf8(value)) continue;
    std::filesystem::remove(stored);
    return sendText(response, 400, "Field '" + (isUtf8(name) ? name : std::string("?")) + "' is not valid UTF-8");
  }
  meeting.title = *title;
  meeting.speakers = field("speaker_names");
  meeting.visibility = field("visibility");
  meeting.confidentiality = field("confidentiality");
  meeting.teamId = field("team_id");
  meeting.uploadedAtMs = nowMs();
  // A repeat of an upload that arrived (its answer lost on the way) is
  // answered with the first meeting; the copy is not kept.
  if (request.has_header("Idempotency-Key")) meeting.idempotencyKey = request.get_header_value("Idempotency-Key");
  const Store::Added added = m_store->addMeeting(meeting);
  // The duplicate's file is removed, and added.id is then the first meeting's id.
  if (!added.isNew) std::filesystem::remove(stored);
  sendJSON(response, {{"id", added.id}}, 201);
}

void DevService::linkPage(const Request& request, Response& response) {
  const std::string code = normaliseLinkCode(request.get_param_value("code"));
  const std::optional<Device> device = code.empty() ? std::nullopt : m_store->deviceByCode(code);
  // No code at all shows the entry form with 200; an unknown or expired code shows it with 404.
  if (!device || nowMs() >= device->expiresAtMs) return sendPage(response, pages::linkUnknown(code), code.empty() ? 200 : 404);
  if (device->licenseKey) return sendPage(response, pages::linkDone(m_options.email));
  sendPage(response, pages::linkConfirm(code, m_options.email));
}

void DevService::confirmLink(const Request& request, Response& response) {
  const std::string code = normaliseLinkCode(request.get_param_value("code"));
  const std::optional<Device> device = code.empty() ? std::nullopt : m_store->deviceByCode(code);
  if (!device || nowMs() >= device->expiresAtMs) return sendPage(response, pages::linkUnknown(code), 404);
  // Confirming an already linked code does nothing more, so a repeated post does not create a
  // second key.
  if (!device->licenseKey) m_store->linkDevice(device->deviceId, newAccessKey());
  sendPage(response, pages::linkDone(m_options.email));
}

std::string DevService::newAccessKey() {
  const std::string key = "vk_" + randomHex(24);
  // Stored active (revoked false) under the configured account with the current time.
  m_store->addKey({0, key, m_options.email, nowMs(), false});
  return key;
}

void DevService::homePage(const Request&, Response& response) {
  sendPage(response, pages::home(m_store->meetings(), m_store->keys()));
}

void DevService::recording(const Request& request, Response& response) {
  // The route's \d+ guarantees stoll gets digits.
  const std::optional<Meeting> meeting = m_store->meeting(std::stoll(request.matches[1]));
  // With no meeting the empty path fails to open, so both cases fall into the 404 below.
  std::ifstream file(meeting ? m_options.dataDir / meeting->storedPath : std::filesystem::path(), std::ios::binary);
  if (!meeting || !file) return sendText(response, 404, "No such recording");
  // Reads the whole recording into memory before answering.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  response.set_content(std::move(bytes), "audio/mp4");
}

}  // namespace devservice
