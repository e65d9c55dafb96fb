/*
 * Tests DeviceLinker, the client side of device linking, against the fixture's server, which
 * answers with canned responses and records each request. Each helper builds a new DeviceLinker
 * for one call, on the server's URL unless a test passes another base, and waits through the
 * fixture's await until the callback delivers a result. The cases check what is sent (method,
 * path, headers, JSON body), how each status and body maps to a response or a DeviceLinkError, and
 * how refused connections, invalid URLs, dropped connections and timeouts are reported.
 */
#include "service/DeviceLinker.h"

#include "ServiceFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;

class DeviceLinkerTest : public test::ServiceFixture {
 protected:
  // Only a null base falls back to the server's URL; an empty but non-null string would be used as
  // given.
  DevicePollResult poll(const QString& deviceID = u"dev-1"_s, const QString& base = {}) {
    const DeviceLinker linker(base.isNull() ? server.baseUrl() : base, network);
    return await<DevicePollResult>([&](auto done) { linker.pollDevice(deviceID, &receiver, done); });
  }
  DeviceCodeResult requestCode(const QString& base = {}) {
    const DeviceLinker linker(base.isNull() ? server.baseUrl() : base, network);
    return await<DeviceCodeResult>([&](auto done) { linker.requestDeviceCode(&receiver, done); });
  }
};

TEST_F(DeviceLinkerTest, RequestsACodeWithoutCredentials) {
  server.respond({200, R"({"code":"AB12-CD34","device_id":"dev-1","expires_in":600})"});
  test::LogCapture log;
  const DeviceCodeResult result = requestCode();
  ASSERT_TRUE(result) << result.error().description().toStdString();
  // The parsed response equals the code, device id and lifetime exactly as sent, dash included.
  EXPECT_EQ(*result, (DeviceCodeResponse{u"AB12-CD34"_s, u"dev-1"_s, 600}));

  const test::RecordedRequest request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/auth/device-code");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // Code requests carry no credential headers at all, not even empty ones.
  EXPECT_TRUE(request.header("X-License-Key").isNull());
  EXPECT_TRUE(request.header("X-User-Email").isNull());
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  // The body names the platform and a name made of platform and version.
  EXPECT_EQ(body, (QJsonObject{{u"platform"_s, u"linux"_s}, {u"name"_s, u"linux 0.1.0"_s}}));

  const QString category = u"com.velto.meet.DeviceLinker"_s;
  EXPECT_EQ(log.messages(category), (QStringList{u"Requesting device code from "_s + server.baseUrl(),
                                                 u"Device code received: AB12-CD34"_s}));
}

TEST_F(DeviceLinkerTest, CodeRequestFailures) {
  // Only 429 maps to rateLimited. A 200 whose body isn't an object with an integer expires_in is
  // invalidResponse. Any other status, even 201, is serverError carrying the body as text, and a
  // body that isn't valid UTF-8 becomes "no body".
  const QList<std::pair<CannedResponse, DeviceLinkError>> cases{
      {{429, R"({"code":"A","device_id":"d","expires_in":1})"}, DeviceLinkError::rateLimited()},
      {{200, R"({"code":"A","device_id":"d","expires_in":600.5})"}, DeviceLinkError::invalidResponse()},
      {{200, R"([])"}, DeviceLinkError::invalidResponse()},
      {{200, ""}, DeviceLinkError::invalidResponse()},
      {{201, R"({"code":"A","device_id":"d","expires_in":1})"},
       DeviceLinkError::serverError(201, uR"({"code":"A","device_id":"d","expires_in":1})"_s)},
      {{500, "oops"}, DeviceLinkError::serverError(500, u"oops"_s)},
      {{503, ""}, DeviceLinkError::serverError(503, u""_s)},
      {{400, "bad \xc3\x28 bytes"}, DeviceLinkError::serverError(400, u"no body"_s)},
      {{404, "\xff"}, DeviceLinkError::serverError(404, u"no body"_s)},
  };
  for (const auto& [response, expected] : cases) {
    server.respond(response);
    EXPECT_EQ(requestCode(), std::unexpected(expected)) << response.status << " " << response.body.toStdString();
  }
}

TEST_F(DeviceLinkerTest, PollsTheDeviceUnchangedInThePath) {
  server.respond({200, R"({"status":"pending"})"});
  EXPECT_EQ(poll(u"dev-1"_s), (DevicePollResponse{DevicePollStatus::pending, {}, {}, {}}));
  // A percent-encoded slash in the id is sent as is, not turned into a second path segment.
  EXPECT_EQ(poll(u"dev%2F1"_s), (DevicePollResponse{DevicePollStatus::pending, {}, {}, {}}));
  // A base URL that ends in a slash still reaches the poll path.
  EXPECT_EQ(poll(u"x"_s, server.baseUrl() + u"/"_s), (DevicePollResponse{DevicePollStatus::pending, {}, {}, {}}));
  const QList<test::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/auth/device-poll/dev-1");
  EXPECT_EQ(requests[1].target, "/auth/device-poll/dev%2F1");
  EXPECT_TRUE(requests[2].target.endsWith("/auth/device-poll/x"));  // Qt 6.4 sends "//" as "/"

  EXPECT_TRUE(requests[0].body.isEmpty());
  EXPECT_TRUE(requests[0].header("X-License-Key").isNull());
}

TEST_F(DeviceLinkerTest, PollStatusTable) {
  using S = DevicePollStatus;
  const DevicePollResponse expired{S::expired, {}, {}, {}};
  // Any 410 is expired, whatever its body. A 200 must name a known status, and linked with missing
  // fields still counts as linked. 404 passes its body on, or "Unknown device" when the body can't
  // be read. Other error statuses give "no body" then. Every status other than 200, 404, 410 and
  // 429, even 204 or 302, is serverError.
  const QList<std::pair<CannedResponse, DevicePollResult>> cases{
      {{200, R"({"status":"linked","license_key":"k","email":"a@b","server":"https://s"})"},
       DevicePollResponse{S::linked, u"k"_s, u"a@b"_s, u"https://s"_s}},
      {{200, R"({"status":"linked"})"}, DevicePollResponse{S::linked, {}, {}, {}}},
      {{200, R"({"status":"expired"})"}, expired},
      {{200, R"({"status":"unknown"})"}, std::unexpected(DeviceLinkError::invalidResponse())},
      {{200, "<html>"}, std::unexpected(DeviceLinkError::invalidResponse())},
      {{200, ""}, std::unexpected(DeviceLinkError::invalidResponse())},
      {{404, "no such device"}, std::unexpected(DeviceLinkError::serverError(404, u"no such device"_s))},
      {{404, ""}, std::unexpected(DeviceLinkError::serverError(404, u""_s))},
      {{404, "\xc3"}, std::unexpected(DeviceLinkError::serverError(404, u"Unknown device"_s))},
      {{410, ""}, expired},
      {{410, "not json \xff"}, expired},
      {{410, R"({"status":"linked","license_key":"k"})"}, expired},
      {{429, ""}, std::unexpected(DeviceLinkError::rateLimited())},
      {{500, "oops"}, std::unexpected(DeviceLinkError::serverError(500, u"oops"_s))},
      {{500, "\xc3"}, std::unexpected(DeviceLinkError::serverError(500, u"no body"_s))},
      {{302, ""}, std::unexpected(DeviceLinkError::serverError(302, u""_s))},
      {{204, ""}, std::unexpected(DeviceLinkError::serverError(204, u""_s))},
  };
  for (const auto& [response, expected] : cases) {
    server.respond(response);
    EXPECT_EQ(poll(), expected) << response.status << " " << response.body.toStdString();
  }
}

TEST_F(DeviceLinkerTest, NetworkFailuresAndBadUrls) {
  // closedPort() gives a port with nothing listening, so each connect is refused.
  const QString closed = u"http://127.0.0.1:%1"_s.arg(test::closedPort());
  EXPECT_EQ(requestCode(closed), std::unexpected(DeviceLinkError::networkError(u"Connection refused"_s)));
  EXPECT_EQ(poll(u"d"_s, closed), std::unexpected(DeviceLinkError::networkError(u"Connection refused"_s)));

  // A space in the host or in the device id fails before anything is sent: serverError with status
  // 0, and requestCount shows the server saw no request.
  const DeviceLinkError invalid = DeviceLinkError::serverError(0, u"Invalid server URL"_s);
  EXPECT_EQ(requestCode(u"http://bad host"_s), std::unexpected(invalid));
  EXPECT_EQ(poll(u"has space"_s), std::unexpected(invalid));
  EXPECT_EQ(server.requestCount(), 0);

  server.respond(CannedResponse::dropConnection());
  const DevicePollResult dropped = poll();
  ASSERT_FALSE(dropped);
  // For a dropped connection only the error kind is checked, not its message.
  EXPECT_EQ(dropped.error().kind, DeviceLinkError::Kind::networkError);

  // The server holds its answer for 10 s, well past the 200 ms JSON timeout, so the poll fails
  // with a timeout network error.
  timing().jsonRequestTimeout = 200ms;
  server.respond({200, R"({"status":"pending"})", {}, 10s});
  EXPECT_EQ(poll(), std::unexpected(DeviceLinkError::networkError(u"The request timed out."_s)));
}

}  // namespace
}  // namespace velto
