// The linking flow alone, against a local HTTP server: what each answer of
// the service makes of the link, and how the poll loop paces itself.
#include "app/LinkingFlow.h"
#include "app/PollLoop.h"
#include "config/Timing.h"

#include "support/LogCapture.h"
#include "support/TestHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;
using test::json;
using test::RecordedRequest;

// Drives LinkingFlow against a TestHttpServer whose replies come from the fixture's answer(). That
// method serves one device code and then replays a queue of poll answers. Each test calls
// flow.start and waits with test::waitUntil on the recorded requests or on the lists that the
// signal handlers fill. It then checks the flow's state and, through ConfigLoader, the saved
// linking state and the config file. timing() is shared state that SetUp shortens and TearDown
// resets, and tray names the source whose captured log lines the tests read.
const QString tray = u"com.velto.meet.Tray"_s;

class Linking : public testing::Test {
 protected:
  // Shortens the intervals so that a test runs in tens of milliseconds. 120ms is three times the
  // 40ms poll, and it shows up as 0.120000s in the backoff log line that
  // RateLimitingSlowsPollingUntilTheNextPending expects.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    timing().pollInterval = 40ms;
    timing().rateLimitedPollInterval = 120ms;
    // answer() and setDeviceCode both take serviceMutex, so the handler and the test never touch
    // deviceCode or pollAnswers at once.
    server.respondWith([this](const RecordedRequest& request) { return answer(request); });
    // Each signal is recorded into a list or a counter, which the tests wait on and compare.
    QObject::connect(&flow, &LinkingFlow::codeIssued, [this](const QString& code) { codes << code; });
    QObject::connect(&flow, &LinkingFlow::codeExpired, [this] { ++expiries; });
    QObject::connect(&flow, &LinkingFlow::failed, [this](const QString& message) { failures << message; });
    QObject::connect(&flow, &LinkingFlow::linked, [this](const QString& email) { linkedAs << email; });
  }
  // timing() outlives the fixture, so without this reset the short intervals and linkSaveRetry
  // would carry over into later tests.
  void TearDown() override { timing() = Timing{}; }

  // The last queued poll answer is repeated rather than removed. With {429, pending, 500,
  // pending}, the fourth poll and every later one get pending. An empty queue also answers
  // pending, and any other path gets 404.
  CannedResponse answer(const RecordedRequest& request) {
    QMutexLocker lock(&serviceMutex);
    if (request.target == "/auth/device-code") return deviceCode;
    if (request.target.startsWith("/auth/device-poll/")) {
      if (pollAnswers.isEmpty()) return CannedResponse(200, json({{u"status"_s, u"pending"_s}}));
      return pollAnswers.size() == 1 ? pollAnswers.first() : pollAnswers.takeFirst();
    }
    return CannedResponse(404);
  }
  void setDeviceCode(CannedResponse response) {
    QMutexLocker lock(&serviceMutex);
    deviceCode = std::move(response);
  }
  // Counts recorded requests by prefix, so "/auth/device-poll/" counts the polls for every device,
  // while "/auth/device-poll/dev-1" counts the polls for one device.
  qsizetype requestsTo(const QByteArray& prefix) const {
    qsizetype count = 0;
    for (const RecordedRequest& request : server.requests()) count += request.target.startsWith(prefix);
    return count;
  }

  QTemporaryDir dir;
  test::TestHttpServer server;
  QMutex serviceMutex;
  // The default code is for device dev-1 and lives 600 seconds. Tests that need another code
  // replace it through setDeviceCode.
  CannedResponse deviceCode{200, R"({"code":"ABCD2345","device_id":"dev-1","expires_in":600})"};
  QList<CannedResponse> pollAnswers;
  // Members are built in declaration order, so dir must come first: the loader's path is taken
  // from it.
  ConfigLoader loader{dir.filePath(u"config"_s)};
  QNetworkAccessManager network;
  // Declared after network and loader so that both exist when flow is built and are destroyed
  // after it.
  LinkingFlow flow{network, loader};
  QStringList codes;
  int expiries = 0;
  QStringList failures;
  QStringList linkedAs;
};

TEST_F(Linking, PollAnswersDecideWhatHappensNext) {
  const auto linked = [](const QString& key, const QString& email) {
    return CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"license_key"_s, key}, {u"email"_s, email},
                                     {u"server"_s, u"http://x"_s}}));
  };
  struct Case {
    const char* name;
    CannedResponse answer;
    QString failure;  // none when the answer links or expires the code
    bool expired;
    bool savedLinkKept;
  };
  const QString invalid = u"Invalid linking response from server"_s;
  // Each case gives a single poll answer that should end polling. A linked answer that lacks a
  // key, has an empty key or has a blank email is refused with one message, while 410 only expires
  // the code.
  const QList<Case> cases{
      {"linked_without_key",
       CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"email"_s, u"a@b"_s}, {u"server"_s, u"http://x"_s}})),
       invalid, false, true},
      // Blank credentials are none: saved, they would be refused at every start.
      {"linked_with_an_empty_key", linked(u""_s, u"a@b"_s), invalid, false, true},
      {"linked_with_a_blank_email", linked(u"k"_s, u"  "_s), invalid, false, true},
      {"service_says_expired", CannedResponse(410), {}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The single answer repeats for every poll. The wait below therefore holds only if the loop
    // stops on its own after the first reply.
    pollAnswers = {c.answer};
    failures.clear();
    expiries = 0;
    // Counting from the polls made so far tells this case's poll apart from those of earlier
    // cases.
    const qsizetype pollsBefore = requestsTo("/auth/device-poll/");
    flow.start(server.baseUrl());
    ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-poll/") > pollsBefore && !flow.isPolling(); }));
    EXPECT_EQ(failures, c.failure.isEmpty() ? QStringList{} : QStringList{c.failure});
    EXPECT_EQ(expiries > 0, c.expired);
    // The saved linking state survives in every case. clearLinkingState at the end of the loop
    // resets it so each case starts without one.
    EXPECT_EQ(loader.loadLinkingState().has_value(), c.savedLinkKept);
    EXPECT_FALSE(QFile::exists(loader.configFilePath())) << "nothing saved";
    EXPECT_TRUE(linkedAs.isEmpty());
    loader.clearLinkingState();
  }
}

TEST_F(Linking, ALinkedAnswerWritesTheConfigurationAndForgetsTheCode) {
  // A pending answer comes first, then a linked one. The linked answer would repeat for any later
  // poll, so a false isPolling afterwards shows the loop ended once linked.
  pollAnswers = {CannedResponse(200, json({{u"status"_s, u"pending"_s}})),
                 CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"license_key"_s, u"new-key"_s},
                                           {u"email"_s, u"ann@example.com"_s}, {u"server"_s, server.baseUrl()}}))};
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return !linkedAs.isEmpty(); }));
  EXPECT_EQ(codes, QStringList{u"ABCD2345"_s});
  EXPECT_EQ(linkedAs, QStringList{u"ann@example.com"_s});
  EXPECT_EQ(loader.loadConfig()->licenseKey, u"new-key"_s);
  EXPECT_FALSE(loader.loadLinkingState().has_value());
  EXPECT_FALSE(flow.isPolling());
}

// A link the service made but config.toml could not take (a full or
// read-only disk) is kept and saved by itself once the folder takes it,
// or at once when asked: the link is never asked for again.
TEST_F(Linking, ALinkTheDiskCouldNotTakeIsSavedOnceItCan) {
  // With a 50ms retry, the 200ms spin below leaves room for about four quiet retries.
  timing().linkSaveRetry = 50ms;
  // A plain file at the directory's path keeps the directory from being made, so every save fails
  // until the QFile::remove further down.
  test::writeFile(loader.configDirectory(), "a file where the folder should be");
  pollAnswers = {CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"license_key"_s, u"new-key"_s},
                                           {u"email"_s, u"ann@example.com"_s}, {u"server"_s, server.baseUrl()}}))};
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return !failures.isEmpty(); }));
  EXPECT_TRUE(failures.first().startsWith(u"Failed to save config: "_s)) << failures.first().toStdString();
  EXPECT_TRUE(flow.hasUnsavedLink());
  test::spinEventLoop(200ms);
  EXPECT_EQ(failures.size(), 1) << "told once, tried again quietly";
  flow.saveAgain();  // "Try Again"
  EXPECT_EQ(failures.size(), 2) << "a try by hand that fails says so";
  EXPECT_TRUE(flow.hasUnsavedLink());
  EXPECT_TRUE(linkedAs.isEmpty());

  QFile::remove(loader.configDirectory());  // the disk takes it again
  ASSERT_TRUE(test::waitUntil([&] { return !linkedAs.isEmpty(); }));
  EXPECT_EQ(loader.loadConfig()->licenseKey, u"new-key"_s);
  EXPECT_FALSE(flow.hasUnsavedLink());
  EXPECT_EQ(requestsTo("/auth/device-code"), 1) << "the link is not asked for again";
  test::spinEventLoop(200ms);
  EXPECT_EQ(linkedAs.size(), 1) << "no more tries once saved";
}

TEST_F(Linking, RateLimitingSlowsPollingUntilTheNextPending) {
  // Given the repeat-last rule, the polls get 429, pending, 500 and then pending for good. Waiting
  // for five polls ensures all four answers were served and the loop went on after the 500.
  pollAnswers = {CannedResponse(429), CannedResponse(200, json({{u"status"_s, u"pending"_s}})), CannedResponse(500, "oops"),
                 CannedResponse(200, json({{u"status"_s, u"pending"_s}}))};
  test::LogCapture log;
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-poll/") >= 5; }));
  const QStringList lines = log.messages(tray);
  EXPECT_TRUE(lines.contains(u"Poll rate limited, backing off to 0.120000s"_s)) << log.dump().toStdString();
  EXPECT_TRUE(lines.contains(u"Poll error (will retry): Server error 500: oops"_s)) << log.dump().toStdString();
  // The device id is masked in this line.
  EXPECT_TRUE(lines.contains(u"Poll loop started for device <private>"_s));
}

TEST_F(Linking, ANewCodeCancelsTheOldLoop) {
  test::LogCapture log;
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-poll/dev-1") >= 1; }));
  // Each code names its own device, so the polls of the old loop and the new one can be told apart
  // by path.
  setDeviceCode(CannedResponse(200, R"({"code":"NEWCODE2","device_id":"dev-2","expires_in":600})"));
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-poll/dev-2") >= 2; }));
  const qsizetype oldPolls = requestsTo("/auth/device-poll/dev-1");
  // 150ms is more than three 40ms intervals, enough for a surviving old loop to poll dev-1 again.
  test::spinEventLoop(150ms);
  EXPECT_EQ(requestsTo("/auth/device-poll/dev-1"), oldPolls) << "the old loop polls no more";
  // Exactly one cancellation is logged: the one for the first loop.
  EXPECT_EQ(log.messages(tray).count(u"Poll loop cancelled"_s), 1) << log.dump().toStdString();
  EXPECT_EQ(codes, (QStringList{u"ABCD2345"_s, u"NEWCODE2"_s}));
}

TEST_F(Linking, StopAbandonsACodeRequestInFlight) {
  // The 200ms argument holds this answer back, so stop() lands while the code request is still
  // open. The 400ms spin then waits well past the answer.
  setDeviceCode(CannedResponse(200, R"({"code":"LATE2345","device_id":"dev-9","expires_in":600})", {}, 200ms));
  flow.start(server.baseUrl());
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-code") == 1; }));
  flow.stop();
  test::spinEventLoop(400ms);
  EXPECT_TRUE(codes.isEmpty()) << "a code that came after stop is not shown";
  EXPECT_FALSE(loader.loadLinkingState().has_value());
  EXPECT_FALSE(flow.isPolling());
}

// The first argument is the address the link was made over, the second the server the answer
// names. An https link refuses a plain http server and an unparsable one, but accepts another
// https host. http to http is accepted when the link itself was made over http.
TEST(LinkServer, AHttpsLinkRefusesAPlainHttpServer) {
  struct Case {
    const char* linkedOver;
    const char* named;
    bool acceptable;
  };
  for (const Case& c : {Case{"https://app.velto.example", "https://eu.velto.example", true},
                        Case{"https://app.velto.example", "http://evil.example", false},
                        Case{"https://app.velto.example", "not a url", false},
                        Case{"http://127.0.0.1:8765", "http://127.0.0.1:8765", true}}) {
    EXPECT_EQ(linkServerIsAcceptable(QString::fromLatin1(c.linkedOver), QString::fromLatin1(c.named)), c.acceptable)
        << c.linkedOver << " -> " << c.named;
  }
}

}  // namespace
}  // namespace velto
