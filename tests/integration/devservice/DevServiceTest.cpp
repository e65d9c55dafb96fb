/*
 * Runs the development service in this process on a port the system picks, with its own temporary
 * data directory, and drives it over HTTP through an httplib client. Each test calls start()
 * first, which binds, runs the service on a background thread and connects the client; TearDown
 * stops the service and joins that thread. linkDevice() goes through the whole link flow (request
 * a code, confirm it with the /link form, poll) to get a license key, which the account and upload
 * tests send through auth(). The cases cover the link contract, rate limits, authentication,
 * uploads, text encoding, stalled connections, cross-site form posts and Host checks.
 */
#include "devservice/DevService.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

namespace devservice {
namespace {

using nlohmann::json;

// The service on a free port in this process, for one test.
class DevServiceTest : public testing::Test {
 protected:
  // minPollGapMs of 0 lets a test poll again at once. A codeLifetimeSeconds of 0 makes each new
  // code already expired on its first poll, which PollAnswersFollowTheContract relies on.
  static Options with(int minPollGapMs, int codeLifetimeSeconds = 600) {
    Options options;
    options.minPollGapMs = minPollGapMs;
    options.codeLifetimeSeconds = codeLifetimeSeconds;
    return options;
  }

  // Port 0 lets the system choose a free port, which is read back through service->port(). The
  // data directory is the test's own QTemporaryDir. If bind() fails, the ASSERT returns before any
  // thread or client exists. The client is created last because it needs the bound port.
  void start(Options options = {}) {
    options.port = 0;
    options.dataDir = dataDir.path().toStdString();
    service = std::make_unique<DevService>(options);
    ASSERT_TRUE(service->bind());
    thread = std::thread([this] { service->run(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", service->port());
  }
  // Both steps are guarded, so a test whose bind failed, or that never called start(), tears down
  // without joining a thread that was never started. The thread running run() is joined only after
  // stop().
  void TearDown() override {
    if (service) service->stop();
    if (thread.joinable()) thread.join();
  }

  // Makes one poll, right after the confirming form post. That post carries no account details,
  // yet the device comes back linked to the demo address. The poll's JSON is returned, and its
  // license_key is the key the other tests send.
  json linkDevice() {
    const auto code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body);
    EXPECT_EQ(client->Post("/link", "code=" + code["code"].get<std::string>(), "application/x-www-form-urlencoded")->status,
              200);
    return json::parse(client->Get("/auth/device-poll/" + code["device_id"].get<std::string>())->body);
  }
  // The service wants both headers, and the email must be the one the key was linked to. The
  // default is the address that devices linked through linkDevice() get.
  httplib::Headers auth(const std::string& key, const std::string& email = "demo@velto.example") {
    return {{"X-License-Key", key}, {"X-User-Email", email}};
  }
  // Sends the items as multipart form data with that key's headers. The tests change the items to
  // reach each refusal.
  httplib::Result uploadAs(const std::string& key, const httplib::MultipartFormDataItems& items) {
    return client->Post("/meetings/upload", auth(key), items);
  }

  // Removed with the fixture, and the service's recordings folder with it.
  QTemporaryDir dataDir;
  std::unique_ptr<DevService> service;
  std::thread thread;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(DevServiceTest, LinksADeviceWhenAPersonConfirmsTheCode) {
  start(with(0));
  const auto reply = client->Post("/auth/device-code", "{\"platform\":\"linux\"}", "application/json");
  ASSERT_EQ(reply->status, 200);
  const json code = json::parse(reply->body);
  // Codes are eight characters from an alphabet without I, L, O, 0 and 1. Device ids are 64
  // lowercase hex digits.
  EXPECT_TRUE(std::regex_match(code["code"].get<std::string>(), std::regex("[A-HJKMNP-Z2-9]{8}"))) << code;
  EXPECT_TRUE(std::regex_match(code["device_id"].get<std::string>(), std::regex("[0-9a-f]{64}"))) << code;
  EXPECT_EQ(code["expires_in"], 600);
  const std::string poll = "/auth/device-poll/" + code["device_id"].get<std::string>();

  // Before anyone confirms, the poll answers exactly a pending status and nothing else.
  EXPECT_EQ(json::parse(client->Get(poll)->body), json({{"status", "pending"}}));

  // The page says plainly what confirming does, and accepts the code as typed.
  const auto page = client->Get("/link?code=" + code["code"].get<std::string>().insert(4, "-"));
  // The code was sent with a dash inserted after its fourth character, and the page still finds
  // the pending request.
  EXPECT_NE(page->body.find("A device is asking to be linked to the Velto account"), std::string::npos);
  EXPECT_EQ(client->Post("/link", "code=" + code["code"].get<std::string>(), "application/x-www-form-urlencoded")->status, 200);

  const json linked = json::parse(client->Get(poll)->body);
  EXPECT_EQ(linked["status"], "linked");
  EXPECT_EQ(linked["email"], "demo@velto.example");
  // The poll hands back the service's own base URL, which is the loopback address with the bound
  // port.
  EXPECT_EQ(linked["server"], service->baseURL());
  EXPECT_EQ(service->baseURL(), "http://127.0.0.1:" + std::to_string(service->port()));
  const std::string key = linked["license_key"];
  EXPECT_EQ(client->Get("/org/settings", auth(key))->status, 200);
  EXPECT_EQ(json::parse(client->Get(poll)->body)["license_key"], key) << "a repeated poll gets the same key";
}

TEST_F(DevServiceTest, PollAnswersFollowTheContract) {
  // The unknown id gets 404 with a plain-text body. The new code has a zero lifetime, so its first
  // poll is already 410 and its confirmation page is 404.
  start(with(1000, 0));
  const auto unknown = client->Get("/auth/device-poll/nope");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, "Unknown device");
  const json code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body);
  EXPECT_EQ(client->Get("/auth/device-poll/" + code["device_id"].get<std::string>())->status, 410);
  EXPECT_EQ(client->Get("/link?code=" + code["code"].get<std::string>())->status, 404) << "an expired code can't be confirmed";
}

TEST_F(DevServiceTest, PollingFasterThanAllowedIsRateLimited) {
  // With a 200 ms gap, a second poll sent at once gets 429. After waiting 250 ms, which is longer
  // than the gap, a poll is answered again.
  start(with(200));
  const json code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body);
  const std::string poll = "/auth/device-poll/" + code["device_id"].get<std::string>();
  EXPECT_EQ(client->Get(poll)->status, 200);
  EXPECT_EQ(client->Get(poll)->status, 429);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(client->Get(poll)->status, 200);
}

TEST_F(DevServiceTest, TooManyDeviceCodesAreRateLimited) {
  start();
  int lastStatus = 0;
  // Only the 21st status is checked, so the test holds wherever the default limit falls, as long
  // as 21 requests in a row are too many.
  for (int i = 0; i < 21; ++i) lastStatus = client->Post("/auth/device-code", "{}", "application/json")->status;
  EXPECT_EQ(lastStatus, 429);
}

TEST_F(DevServiceTest, AccountRequestsNeedAnActiveKeyAndItsEmail) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  const json profile = json::parse(client->Get("/user/me", auth(key))->body);
  EXPECT_EQ(profile["teams"], json::parse(R"([{"id":"team-eng","name":"Engineering"},{"id":"team-ops","name":"Operations"}])"));
  EXPECT_EQ(json::parse(client->Get("/org/settings", auth(key))->body),
            json({{"default_visibility", "team"}, {"default_confidentiality", "internal"}}));

  // An unknown key, the right key with another email, and no headers at all each get 401 on both
  // endpoints.
  for (const auto& headers : {auth("vk_unknown"), auth(key, "someone@else.example"), httplib::Headers{}}) {
    EXPECT_EQ(client->Get("/user/me", headers)->status, 401);
    EXPECT_EQ(client->Get("/org/settings", headers)->status, 401);
  }
  // Revoking through the store, not over HTTP, takes effect on the very next request.
  service->store().revokeKey(key);
  EXPECT_EQ(client->Get("/user/me", auth(key))->status, 401);
}

TEST_F(DevServiceTest, UploadStoresTheFileAndItsMetadata) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  std::string audio(300 * 1024, '\0');
  // Byte i is i*7 mod 251, so byte 1 is 7 and byte 36 is 1. This non-constant content makes the
  // byte-for-byte comparisons below meaningful.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = char(i * 7 % 251);

  // The file name tries to climb out of the directory and the title holds markup. The metadata
  // keeps both exactly as sent.
  const auto reply = uploadAs(key, {{"audio", audio, "../../velto-1.m4a", "audio/mp4"},
                                    {"title", "<script>x</script> Weekly", "", ""},
                                    {"speaker_names", "Ann, Bob", "", ""},
                                    {"team_id", "team-eng", "", ""}});
  ASSERT_EQ(reply->status, 201) << reply->body;
  const json meetings = json::parse(client->Get("/api/meetings")->body);
  ASSERT_EQ(meetings.size(), 1u);
  const json& m = meetings[0];
  EXPECT_EQ(m["title"], "<script>x</script> Weekly");
  EXPECT_EQ(m["speaker_names"], "Ann, Bob");
  EXPECT_EQ(m["team_id"], "team-eng");
  // Neither field was sent, so both stay null. The org defaults from /org/settings are not filled
  // in.
  EXPECT_TRUE(m["visibility"].is_null());
  EXPECT_TRUE(m["confidentiality"].is_null());
  EXPECT_EQ(m["file_name"], "../../velto-1.m4a");
  // Stored under a name of the service's choosing, byte for byte.
  const std::string stored = m["stored_path"];
  // rfind(prefix, 0) == 0 is a starts-with test: the file sits under the data directory's
  // recordings folder, whatever the client's file name said.
  EXPECT_EQ(stored.rfind(dataDir.path().toStdString() + "/recordings/", 0), 0u) << stored;
  std::ifstream file(stored, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), audio);
  // The download route serves the same bytes by meeting id.
  EXPECT_EQ(client->Get("/recordings/" + std::to_string(m["id"].get<int>()))->body, audio);

  const std::string home = client->Get("/")->body;
  EXPECT_EQ(home.find("<script>x"), std::string::npos);
  // The home page shows the title HTML-escaped, so the markup appears as text.
  EXPECT_NE(home.find("&lt;script&gt;x&lt;/script&gt; Weekly"), std::string::npos);
}

// An upload sent again after its answer was lost (a time-out, the program
// killed) carries the same Idempotency-Key: one meeting, the first, and the
// repeat is answered with it.
TEST_F(DevServiceTest, OneMeetingPerIdempotencyKey) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  // Every send expects 201, even a repeat, and returns the meeting id from the reply body.
  auto send = [&](std::optional<std::string> idempotencyKey, const std::string& title) {
    httplib::Headers headers = auth(key);
    if (idempotencyKey) headers.emplace("Idempotency-Key", *idempotencyKey);
    const auto reply = client->Post("/meetings/upload", headers,
                                    httplib::MultipartFormDataItems{{"audio", "abc", "velto-1.m4a", "audio/mp4"},
                                                                    {"title", title, "", ""}});
    EXPECT_EQ(reply->status, 201) << reply->body;
    return json::parse(reply->body)["id"].get<int>();
  };
  const int first = send("6F9619FF-8B86-D011-B42D-00C04FC964FF", "Weekly");
  EXPECT_EQ(send("6F9619FF-8B86-D011-B42D-00C04FC964FF", "Weekly"), first);
  EXPECT_NE(send("7A9619FF-8B86-D011-B42D-00C04FC964FF", "Other"), first);
  EXPECT_NE(send(std::nullopt, "No key"), send(std::nullopt, "No key")) << "without a key every upload is new";
  const json meetings = json::parse(client->Get("/api/meetings")->body);
  EXPECT_EQ(meetings.size(), 4u) << meetings.dump();
  // Five sends, and only four files under recordings, matching the four meetings.
  const auto stored = std::distance(std::filesystem::directory_iterator(dataDir.filePath(QStringLiteral("recordings")).toStdString()),
                                    std::filesystem::directory_iterator());
  EXPECT_EQ(stored, 4) << "the repeat's copy is not kept";
}

TEST_F(DevServiceTest, UploadRefusals) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  const httplib::MultipartFormDataItems complete{{"audio", "abc", "a.m4a", "audio/mp4"}, {"title", "t", "", ""}};
  EXPECT_EQ(uploadAs("vk_unknown", complete)->status, 401);
  // A missing audio part and a missing title are each refused with 400.
  EXPECT_EQ(uploadAs(key, {{"title", "t", "", ""}})->status, 400);
  EXPECT_EQ(uploadAs(key, {{"audio", "abc", "a.m4a", "audio/mp4"}})->status, 400);
  // A 65537-byte value is refused for title and speaker_names alike, with a message that names the
  // field.
  const std::string huge(64 * 1024 + 1, 'a');
  for (const char* field : {"title", "speaker_names"}) {
    const auto refused = uploadAs(key, {{"audio", "abc", "a.m4a", "audio/mp4"}, {"title", "t", "", ""}, {field, huge, "", ""}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, std::string("Field '") + field + "' is too long");
  }
  // After revocation even a complete upload is 401, and none of the attempts above left a meeting
  // behind.
  service->store().revokeKey(key);
  EXPECT_EQ(uploadAs(key, complete)->status, 401);
  EXPECT_TRUE(json::parse(client->Get("/api/meetings")->body).empty());
}


// One upload with bad bytes must not break the listing for everyone: text is
// checked on the way in, and a row an older version stored comes out mended.
TEST_F(DevServiceTest, TextIsUtf8OnTheWayInAndSafeOnTheWayOut) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  // One bad field refuses the whole upload, and the message names that field. The accepted title
  // below carries multi-byte characters.
  const auto refused = uploadAs(key, {{"audio", "abc", "a.m4a", "audio/mp4"}, {"title", "ok", "", ""},
                                      {"speaker_names", "Ann \xc3\x28", "", ""}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(refused->body, "Field 'speaker_names' is not valid UTF-8");
  EXPECT_EQ(uploadAs(key, {{"audio", "abc", "a.m4a", "audio/mp4"}, {"title", "Café \xe2\x98\x95", "", ""}})->status, 201);

  // addMeeting writes straight to the store and skips the upload checks, so this row keeps its
  // invalid bytes.
  Meeting old;  // as an older version stored it
  old.email = "demo@velto.example";
  old.title = "bad \xff\xfe title";
  old.fileName = "a.m4a";
  old.storedPath = "recordings/x.m4a";
  service->store().addMeeting(old);
  const auto listed = client->Get("/api/meetings");
  ASSERT_EQ(listed->status, 200);
  const json meetings = json::parse(listed->body);
  ASSERT_EQ(meetings.size(), 2u);
  // The row added last is listed first. Its two invalid bytes each come out replaced, so the JSON
  // parses and the rest of the title is intact.
  EXPECT_EQ(meetings[0]["title"], "bad \xef\xbf\xbd\xef\xbf\xbd title");
  EXPECT_EQ(meetings[1]["title"], "Café \xe2\x98\x95");
  // The home page still renders with the mended row on it.
  EXPECT_EQ(client->Get("/")->status, 200);
}

// Connections that never finish their request don't starve everyone else:
// stalled connections hold workers, at most connectionsPerAddress of them
// from one address; the service closes the rest from that address at once.
struct StalledClients {
  // Printed by PrintTo as the parameter's name in test output.
  const char* name;
  std::size_t stalled;         // from 127.0.0.1, each sending half a request and then nothing
  const char* otherClientFrom;  // where the request that must still be answered comes from
  // How many stalled sockets the service must close on its own within the two-second wait.
  std::size_t closedByService;
};

// gtest calls this to print a parameter, so failures show the case name instead of the struct's
// bytes.
void PrintTo(const StalledClients& c, std::ostream* out) { *out << c.name; }

// Reuses the fixture's start() and TearDown(), once for each StalledClients value.
class SlowClientsTest : public DevServiceTest, public testing::WithParamInterface<StalledClients> {};

// Gives a socket a loopback address of the test's choosing to connect from
// (all of 127.0.0.0/8 is lo).
bool bindTo(int fd, const char* from) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &local.sin_addr);
  // The zeroed port lets the system pick the local port; only the source address is fixed.
  return ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

// Readable, and what there is to read is the end of the stream or a reset.
bool closedByPeer(int fd) {
  pollfd entry{fd, POLLIN, 0};
  char byte;
  // A zero timeout makes poll() return at once. A peeked recv of 0 means the peer ended the
  // stream, and -1 covers a reset. A pending byte means the socket is still open, and MSG_PEEK
  // leaves that byte unread.
  return ::poll(&entry, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

TEST_P(SlowClientsTest, OthersAreStillAnswered) {
  const StalledClients& c = GetParam();
  start(with(0));
  struct Sockets : std::vector<int> {
    // Closes every stalled socket when the test ends, including after a failed ASSERT.
    ~Sockets() { std::ranges::for_each(*this, ::close); }
  } stalled;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(std::uint16_t(service->port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::size_t i = 0; i < c.stalled; ++i) {
    stalled.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(bindTo(stalled.back(), "127.0.0.1")) << std::strerror(errno);
    ASSERT_EQ(::connect(stalled.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // And then nothing. The service may have closed it already.
    const char partial[] = "GET / HTTP/1.1\r\nHost: x\r\n";
    ::send(stalled.back(), partial, sizeof partial - 1, MSG_NOSIGNAL);
  }
  // Lets the service take in the stalled connections before the other client arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  httplib::Client other("127.0.0.1", service->port());
  const std::string from = c.otherClientFrom;
  // Binding in the socket-options callback fixes the source address before httplib connects. from
  // is captured by value because the callback runs after this line.
  other.set_socket_options([from](socket_t fd) { bindTo(fd, from.c_str()); });
  other.set_read_timeout(2, 0);  // stalled workers would keep it waiting 5 s
  const auto answered = other.Get("/api/meetings");
  EXPECT_TRUE(answered && answered->status == 200)
      << "no answer for " << from << " beside " << c.stalled << " stalled connections";

  // Those the service keeps wait for the rest of their request for 5 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::size_t closed = 0;
  // Checks every 20 ms, for up to 2 s, until enough sockets read as closed. The connections the
  // service keeps wait 5 s, longer than this loop, so the final count must match exactly.
  while ((closed = std::ranges::count_if(stalled, closedByPeer)) < c.closedByService &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(closed, c.closedByService);
}

INSTANTIATE_TEST_SUITE_P(
    DevServiceTest, SlowClientsTest,
    testing::Values(
        StalledClients{"belowTheLimitFromTheSameAddress", connectionsPerAddress - 1, "127.0.0.1", 0},
        StalledClients{"moreThanTheWorkersFromOneAddress", workerThreads + 8, "127.0.0.2",
                       workerThreads + 8 - connectionsPerAddress}));


// The home page needs no login, so it names keys by an opaque id, never the
// key; and another web page can't make a visitor's browser post its forms.
TEST_F(DevServiceTest, PagesCarryNoKeyAndFormsComeOnlyFromTheServicesOwnPages) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  const std::string home = client->Get("/")->body;
  // Neither the key nor its first 12 characters appear on the home page.
  EXPECT_EQ(home.find(key), std::string::npos) << "the access key is on the page";
  EXPECT_EQ(home.find(key.substr(0, 12)), std::string::npos);
  const std::string ownOrigin = "http://127.0.0.1:" + std::to_string(service->port());

  const auto code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body)["code"].get<std::string>();
  struct Case {
    httplib::Headers headers;
    int status;
  };
  // Each form that changes state gets 403 when Origin names another site or when Sec-Fetch-Site
  // says cross-site.
  for (const auto& [path, body] : {std::pair<std::string, std::string>{"/link", "code=" + code},
                                   {"/setup", ""},
                                   {"/keys/revoke", "key_id=1"}}) {
    for (const Case& c : {Case{{{"Origin", "https://evil.example"}}, 403},
                          Case{{{"Sec-Fetch-Site", "cross-site"}}, 403}}) {
      EXPECT_EQ(client->Post(path, c.headers, body, "application/x-www-form-urlencoded")->status, c.status) << path;
    }
  }
  EXPECT_EQ(client->Get("/org/settings", auth(key))->status, 200) << "not revoked by another site";
  // With the service's own origin and same-origin, the post gets the 303 of a submitted form and
  // revokes key 1, the key linked above.
  const auto own = client->Post("/keys/revoke", {{"Origin", ownOrigin}, {"Sec-Fetch-Site", "same-origin"}}, "key_id=1",
                                "application/x-www-form-urlencoded");
  EXPECT_EQ(own->status, 303);
  EXPECT_EQ(client->Get("/org/settings", auth(key))->status, 401) << "revoked from its own page";
  // This post has no Origin header and reaches the form check, which rejects a key_id that isn't a
  // plain number with 400 rather than 403.
  EXPECT_EQ(client->Post("/keys/revoke", "key_id=1; DROP", "application/x-www-form-urlencoded")->status, 400);
}

// A page on another name that resolves to this machine (DNS rebinding: Host
// and Origin both that name) gets 421 for everything; the names the service
// is reached by are served.
TEST_F(DevServiceTest, AnswersOnlyToItsOwnNames) {
  start(with(0));
  const std::string port = std::to_string(service->port());
  const struct {
    std::string host;
    int status;
  } cases[]{{"127.0.0.1:" + port, 200}, {"localhost:" + port, 200}, {"LOCALHOST", 200},
            {"evil.example:" + port, 421}, {"127.0.0.1.evil.example", 421}};
  for (const auto& c : cases) {
    EXPECT_EQ(client->Get("/api/meetings", {{"Host", c.host}})->status, c.status) << c.host;
  }
  const auto code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body)["code"].get<std::string>();
  const std::string evil = "evil.example:" + port;
  // The posts are refused with 421 even though Origin agrees with Host, so they look same-origin.
  EXPECT_EQ(client->Post("/link", {{"Host", evil}, {"Origin", "http://" + evil}}, "code=" + code,
                         "application/x-www-form-urlencoded")->status,
            421);
  EXPECT_EQ(client->Post("/keys/revoke", {{"Host", evil}, {"Origin", "http://" + evil}}, "key_id=1",
                         "application/x-www-form-urlencoded")->status,
            421);
}

}  // namespace
}  // namespace devservice
