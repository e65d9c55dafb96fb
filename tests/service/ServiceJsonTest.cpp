/*
 * Tests fetchServiceJSON, the GET helper that asks the configured service for a JSON document and
 * hands it to a completion handler tied to a receiver object. Also tests fetchOrgSettings,
 * fetchTeams and the reply size caps of sendServiceRequest. Each test scripts the local server's
 * answer and runs the call through ServiceFixture::await. It then checks the value, the lines
 * logged under the OrgSettings category and what the server received. A failure logs one line and
 * delivers std::nullopt.
 */
#include "service/OrgSettingsFetch.h"
#include "service/ServiceJson.h"
#include "service/ServiceRequest.h"

#include "ServiceFixture.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;

// The org settings and user profile fetches both log under this category.
const QString category = u"com.velto.meet.OrgSettings"_s;

class FetchServiceJson : public test::ServiceFixture {
 protected:
  // Wraps fetchServiceJSON so a test gets the result synchronously; "org settings" is the label
  // that starts each line the call logs.
  std::optional<QJsonDocument> fetch(const AppConfig& appConfig, const QString& path = u"/org/settings"_s) {
    return await<std::optional<QJsonDocument>>([&](auto done) {
      fetchServiceJSON(appConfig, network, path, u"org settings"_s, &receiver, done);
    });
  }
};

TEST_F(FetchServiceJson, SendsAnAuthenticatedGetAndReturnsTheDocument) {
  server.respond({200, R"({"a":[1,2]})"});
  const std::optional<QJsonDocument> document = fetch(config());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->object().value(u"a"_s).toArray().size(), 2);
  ASSERT_EQ(server.requestCount(), 1);
  const test::RecordedRequest request = server.requests().first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/org/settings");
  EXPECT_EQ(request.header("X-License-Key"), "key-123");
  EXPECT_EQ(request.header("X-User-Email"), "ann@example.com");
  // No cookie is sent along; the credentials travel only in the two headers.
  EXPECT_TRUE(request.header("Cookie").isNull());
  EXPECT_TRUE(request.body.isEmpty());
}

TEST_F(FetchServiceJson, EveryFailureIsLoggedAndGivesNothing) {
  struct Case {
    CannedResponse response;
    QString line;
  };
  // A 2xx status whose body isn't a JSON object or array logs "invalid JSON": an empty body,
  // non-JSON text, a bare string, undecodable bytes or cut-off text. Any status outside 200–299
  // logs "request failed", whatever the body holds.
  const QList<Case> cases{
      {{204, ""}, u"org settings: invalid JSON"_s},
      {{200, "not json"}, u"org settings: invalid JSON"_s},
      {{200, "\"just a string\""}, u"org settings: invalid JSON"_s},
      {{200, "\xff\xfe\x00"}, u"org settings: invalid JSON"_s},
      {{200, R"({"a":1)"}, u"org settings: invalid JSON"_s},
      {{199, "{}"}, u"org settings request failed"_s},
      {{300, "{}"}, u"org settings request failed"_s},
      {{401, "{}"}, u"org settings request failed"_s},
      {{404, ""}, u"org settings request failed"_s},
      {{500, "oops"}, u"org settings request failed"_s},
  };
  for (const Case& c : cases) {
    server.respond(c.response);
    // A fresh capture each turn, so only this case's lines are compared, and exactly one line is
    // expected.
    test::LogCapture log;
    EXPECT_EQ(fetch(config()), std::nullopt) << c.response.status;
    EXPECT_EQ(log.messages(category), QStringList{c.line}) << log.dump().toStdString();
  }
}

TEST_F(FetchServiceJson, ABaseEndingInASlashGivesADoubleSlash) {
  server.respond({200, "{}"});
  ASSERT_TRUE(fetch(config(server.baseUrl() + u"/"_s)));
  // endpointUrl joins base and path as they are, so a trailing slash on the base stays in the path
  // as "//".
  EXPECT_EQ(endpointUrl(server.baseUrl() + u"/"_s, u"/org/settings"_s)->path(), u"//org/settings"_s);
  // Qt 6.4 tidies the path of the request line ("//" becomes "/"); the request is still sent.
  ASSERT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(server.requests().first().target.endsWith("/org/settings"));
}

TEST_F(FetchServiceJson, AServerTheParserRejectsSendsNothing) {
  // A space in the host, an unclosed IPv6 bracket and a port above 65535 each fail URL parsing, so
  // the call logs a warning and never reaches the network.
  for (const QString& bad : {u"http://exa mple.com"_s, u"http://[::1"_s, u"http://host:99999"_s}) {
    test::LogCapture log;
    EXPECT_EQ(fetch(config(bad)), std::nullopt);
    EXPECT_TRUE(log.contains(QtWarningMsg, category, u"Invalid org settings URL"_s)) << log.dump().toStdString();
  }
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FetchServiceJson, TransportFailuresAreFetchErrors) {
  // Nothing listens on the closed local port, so the connect itself is refused, as the expected
  // text shows.
  const QList<std::pair<QString, QString>> cases{
      {u"http://127.0.0.1:%1"_s.arg(test::closedPort()), u"org settings fetch error: Connection refused"_s},
      // Only http and https are sent to: not the local disk, not a relative path.
      {u"file:///etc"_s, u"org settings fetch error: unsupported URL"_s},
      {u""_s, u"org settings fetch error: unsupported URL"_s},
  };
  for (const auto& [base, line] : cases) {
    test::LogCapture log;
    EXPECT_EQ(fetch(config(base)), std::nullopt);
    EXPECT_EQ(log.messages(category), QStringList{line}) << log.dump().toStdString();
  }
}

TEST_F(FetchServiceJson, AnAbruptCloseIsAFetchError) {
  // The server closes the socket without answering; the error text after the prefix comes from Qt,
  // so only the prefix is checked.
  server.respond(CannedResponse::dropConnection());
  test::LogCapture log;
  EXPECT_EQ(fetch(config()), std::nullopt);
  const QStringList lines = log.messages(category);
  ASSERT_EQ(lines.size(), 1) << log.dump().toStdString();
  EXPECT_TRUE(lines.first().startsWith(u"org settings fetch error: "_s)) << lines.first().toStdString();
}

TEST_F(FetchServiceJson, ASilentServerTimesOut) {
  // The timeout is cut to 200 ms while the canned answer waits 10 s, so the request must time out;
  // TearDown restores the timing table.
  timing().jsonRequestTimeout = 200ms;
  server.respond({200, "{}", {}, 10s});
  test::LogCapture log;
  EXPECT_EQ(fetch(config()), std::nullopt);
  EXPECT_EQ(log.messages(category), QStringList{u"org settings fetch error: The request timed out."_s});
}

TEST_F(FetchServiceJson, RedirectsAreNotFollowedSoCredentialsStayWithTheConfiguredHost) {
  test::TestHttpServer elsewhere;
  elsewhere.respond({200, "{}"});
  // The redirect points at a second live server, which would receive the license headers if the
  // redirect were followed.
  server.respond({302, "", {{"Location", elsewhere.baseUrl().toUtf8() + "/org/settings"}}});
  test::LogCapture log;
  EXPECT_EQ(fetch(config()), std::nullopt);
  EXPECT_TRUE(log.contains(QtWarningMsg, category, u"org settings request failed"_s));
  // Leaves time for a followed redirect to arrive before that server's requests are counted.
  test::spinEventLoop(100ms);
  EXPECT_EQ(elsewhere.requestCount(), 0);
}

TEST_F(FetchServiceJson, NothingIsDeliveredToAReceiverThatIsGone) {
  server.respond({200, "{}", {}, 300ms});
  bool called = false;
  {
    // The receiver is destroyed while the 300 ms delayed answer is still pending. The handler is
    // bound to it, so the handler must not run and write to the dead local.
    QObject shortLived;
    fetchServiceJSON(config(), network, u"/org/settings"_s, u"org settings"_s, &shortLived,
                     [&called](auto) { called = true; });
    test::waitUntil([&] { return server.requestCount() == 1; });
  }
  // Waits past the delayed answer, so a late delivery would have happened by now.
  test::spinEventLoop(500ms);
  EXPECT_FALSE(called);
}

class OrgSettingsAndTeams : public test::ServiceFixture {};

TEST_F(OrgSettingsAndTeams, OrgSettingsComeFromTheServiceOrTheDefaults) {
  struct Case {
    CannedResponse response;
    std::optional<OrgSettings> expected;  // nothing: not loaded, the caller may ask again
    QStringList lines;
  };
  // A missing default_confidentiality falls back to "internal". A JSON array is not settings, so
  // nothing is returned and nothing is logged. A 500 logs only the fetch's failure line.
  const QList<Case> cases{
      {{200, R"({"default_visibility":"team"})"},
       OrgSettings{u"team"_s, u"internal"_s},
       {u"Org settings loaded: visibility=team confidentiality=internal"_s}},
      {{200, R"(["team"])"}, std::nullopt, {}},
      {{500, ""}, std::nullopt, {u"org settings request failed"_s}},
  };
  for (const Case& c : cases) {
    server.respond(c.response);
    test::LogCapture log;
    EXPECT_EQ(await<std::optional<OrgSettings>>([&](auto done) { fetchOrgSettings(config(), network, &receiver, done); }),
              c.expected);
    EXPECT_EQ(log.messages(category), c.lines);
  }
  EXPECT_EQ(server.requests().first().target, "/org/settings");
}

TEST_F(OrgSettingsAndTeams, TeamsComeFromTheUserProfile) {
  struct Case {
    QByteArray body;
    std::optional<QList<Team>> expected;  // nothing: not loaded
    QStringList lines;
  };
  // A team whose id isn't a string is dropped, and the logged count is of the kept teams. A
  // profile without a teams key, or a top-level array, gives nothing and logs no line.
  const QList<Case> cases{
      {R"({"email":"x","teams":[{"id":"1","name":"A"},{"id":2,"name":"B"},{"id":"3","name":"C"}]})",
       QList<Team>{{u"1"_s, u"A"_s}, {u"3"_s, u"C"_s}},
       {u"Loaded 2 teams from user profile"_s}},
      {R"({"teams":[]})", QList<Team>{}, {u"Loaded 0 teams from user profile"_s}},
      {R"({"email":"x"})", std::nullopt, {}},
      {R"([])", std::nullopt, {}},
      {"garbage", std::nullopt, {u"user profile: invalid JSON"_s}},
  };
  for (const Case& c : cases) {
    server.respond({200, c.body});
    test::LogCapture log;
    EXPECT_EQ(await<std::optional<QList<Team>>>([&](auto done) { fetchTeams(config(), network, &receiver, done); }),
              c.expected);
    EXPECT_EQ(log.messages(category), c.lines);
  }
  EXPECT_EQ(server.requests().first().target, "/user/me");
}

// A hostile or broken service can't fill the program's memory: an error reply
// is read up to 64 KiB, an answer up to 1 MiB, and the rest is cut off.
class OversizedReplies : public test::ServiceFixture {};

TEST_F(OversizedReplies, AreCutOffAtTheirLimit) {
  struct Case {
    int status;
    qint64 size;
    qint64 limit;
  };
  // The bodies are 5 MiB against errorReplyLimit and 8 MiB against answerReplyLimit. A 1000-byte
  // error body stays whole, because min picks the body size.
  for (const Case c : {Case{500, 5 * 1024 * 1024, errorReplyLimit}, Case{200, 8 * 1024 * 1024, answerReplyLimit},
                       Case{404, 1000, errorReplyLimit}}) {
    SCOPED_TRACE(c.status);
    server.respond({c.status, QByteArray(c.size, '{')});
    const QUrl url(server.baseUrl() + u"/org/settings"_s);
    const ReplyResult reply = await<ReplyResult>([&](auto done) {
      // Calls the lower-level send directly, with a 20 s timeout and no body, so the caps are
      // checked apart from JSON parsing.
      sendServiceRequest(network, serviceRequest(url, std::chrono::seconds(20)), "GET", nullptr, &receiver, done);
    });
    // A reply that was cut off still counts as a reply, not as an error.
    ASSERT_TRUE(reply) << reply.error().description().toStdString();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->body.size(), std::min(c.size, c.limit));
  }
}

}  // namespace
}  // namespace velto
