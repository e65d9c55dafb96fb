#include "devservice/DevService.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <regex>
#include <thread>

namespace devservice {
namespace {

using nlohmann::json;

// The service on a free port in this process, for one test.
class DevServiceTest : public testing::Test {
 protected:
  static Options with(int minPollGapMs, int codeLifetimeSeconds = 600) {
    Options options;
    options.minPollGapMs = minPollGapMs;
    options.codeLifetimeSeconds = codeLifetimeSeconds;
    return options;
  }

  void start(Options options = {}) {
    options.port = 0;
    options.dataDir = dataDir.path().toStdString();
    service = std::make_unique<DevService>(options);
    ASSERT_TRUE(service->bind());
    thread = std::thread([this] { service->run(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", service->port());
  }
  void TearDown() override {
    if (service) service->stop();
    if (thread.joinable()) thread.join();
  }

  json linkDevice() {
    const auto code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body);
    EXPECT_EQ(client->Post("/link", "code=" + code["code"].get<std::string>(), "application/x-www-form-urlencoded")->status,
              200);
    return json::parse(client->Get("/auth/device-poll/" + code["device_id"].get<std::string>())->body);
  }
  httplib::Headers auth(const std::string& key, const std::string& email = "demo@velto.example") {
    return {{"X-License-Key", key}, {"X-User-Email", email}};
  }
  httplib::Result uploadAs(const std::string& key, const httplib::MultipartFormDataItems& items) {
    return client->Post("/meetings/upload", auth(key), items);
  }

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
  EXPECT_TRUE(std::regex_match(code["code"].get<std::string>(), std::regex("[A-HJKMNP-Z2-9]{8}"))) << code;
  EXPECT_TRUE(std::regex_match(code["device_id"].get<std::string>(), std::regex("[0-9a-f]{64}"))) << code;
  EXPECT_EQ(code["expires_in"], 600);
  const std::string poll = "/auth/device-poll/" + code["device_id"].get<std::string>();

  EXPECT_EQ(json::parse(client->Get(poll)->body), json({{"status", "pending"}}));

  // The page says plainly what confirming does, and accepts the code as typed.
  const auto page = client->Get("/link?code=" + code["code"].get<std::string>().insert(4, "-"));
  EXPECT_NE(page->body.find("A device is asking to be linked to the Velto account"), std::string::npos);
  EXPECT_EQ(client->Post("/link", "code=" + code["code"].get<std::string>(), "application/x-www-form-urlencoded")->status, 200);

  const json linked = json::parse(client->Get(poll)->body);
  EXPECT_EQ(linked["status"], "linked");
  EXPECT_EQ(linked["email"], "demo@velto.example");
  EXPECT_EQ(linked["server"], service->baseURL());
  EXPECT_EQ(service->baseURL(), "http://127.0.0.1:" + std::to_string(service->port()));
  const std::string key = linked["license_key"];
  EXPECT_EQ(client->Get("/org/settings", auth(key))->status, 200);
  EXPECT_EQ(json::parse(client->Get(poll)->body)["license_key"], key) << "a repeated poll gets the same key";
}

TEST_F(DevServiceTest, PollAnswersFollowTheContract) {
  start(with(1000, 0));
  const auto unknown = client->Get("/auth/device-poll/nope");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body, "Unknown device");
  const json code = json::parse(client->Post("/auth/device-code", "{}", "application/json")->body);
  EXPECT_EQ(client->Get("/auth/device-poll/" + code["device_id"].get<std::string>())->status, 410);
  EXPECT_EQ(client->Get("/link?code=" + code["code"].get<std::string>())->status, 404) << "an expired code can't be confirmed";
}

TEST_F(DevServiceTest, PollingFasterThanAllowedIsRateLimited) {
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

  for (const auto& headers : {auth("vk_unknown"), auth(key, "someone@else.example"), httplib::Headers{}}) {
    EXPECT_EQ(client->Get("/user/me", headers)->status, 401);
    EXPECT_EQ(client->Get("/org/settings", headers)->status, 401);
  }
  service->store().revokeKey(key);
  EXPECT_EQ(client->Get("/user/me", auth(key))->status, 401);
}

TEST_F(DevServiceTest, UploadStoresTheFileAndItsMetadata) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  std::string audio(300 * 1024, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = char(i * 7 % 251);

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
  EXPECT_TRUE(m["visibility"].is_null());
  EXPECT_TRUE(m["confidentiality"].is_null());
  EXPECT_EQ(m["file_name"], "../../velto-1.m4a");
  // Stored under a name of the service's choosing, byte for byte.
  const std::string stored = m["stored_path"];
  EXPECT_EQ(stored.rfind(dataDir.path().toStdString() + "/recordings/", 0), 0u) << stored;
  std::ifstream file(stored, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), audio);
  EXPECT_EQ(client->Get("/recordings/" + std::to_string(m["id"].get<int>()))->body, audio);

  const std::string home = client->Get("/")->body;
  EXPECT_EQ(home.find("<script>x"), std::string::npos);
  EXPECT_NE(home.find("&lt;script&gt;x&lt;/script&gt; Weekly"), std::string::npos);
}

TEST_F(DevServiceTest, UploadRefusals) {
  start(with(0));
  const std::string key = linkDevice()["license_key"];
  const httplib::MultipartFormDataItems complete{{"audio", "abc", "a.m4a", "audio/mp4"}, {"title", "t", "", ""}};
  EXPECT_EQ(uploadAs("vk_unknown", complete)->status, 401);
  EXPECT_EQ(uploadAs(key, {{"title", "t", "", ""}})->status, 400);
  EXPECT_EQ(uploadAs(key, {{"audio", "abc", "a.m4a", "audio/mp4"}})->status, 400);
  service->store().revokeKey(key);
  EXPECT_EQ(uploadAs(key, complete)->status, 401);
  EXPECT_TRUE(json::parse(client->Get("/api/meetings")->body).empty());
}

}  // namespace
}  // namespace devservice
