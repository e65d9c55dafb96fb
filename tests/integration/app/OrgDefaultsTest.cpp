// The organisation's defaults and teams for the form, against a local HTTP
// server: handed on once both answered and only while the form is ready,
// asked for again after a failure.
#include "app/OrgDefaults.h"
#include "config/Timing.h"

#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QMutex>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;
using test::RecordedRequest;

// Runs OrgDefaults against a TestHttpServer that answers /org/settings and /user/me; settingsDown
// turns the settings answer into a 503. Every arrived signal is appended to handed, so its size
// counts the hand-overs. Tests call fetch and setFormReady in either order, then wait on the
// recorded requests or on handed. Each test may shorten timing(), and TearDown resets it.
class Defaults : public testing::Test {
 protected:
  void SetUp() override {
    config.licenseKey = u"k"_s;
    config.email = u"ann@example.com"_s;
    config.server = server.baseUrl();
    server.respondWith([this](const RecordedRequest& request) {
      QMutexLocker lock(&serviceMutex);
      // settingsDown is read under serviceMutex, which the test also takes when it clears the
      // flag.
      if (request.target == "/org/settings" && settingsDown) return CannedResponse(503, "maintenance");
      if (request.target == "/org/settings") return CannedResponse(200, R"({"default_visibility":"team"})");
      if (request.target == "/user/me") return CannedResponse(200, R"({"teams":[{"id":"t1","name":"Eng"}]})");
      return CannedResponse(404);
    });
    QObject::connect(&defaults, &OrgDefaults::arrived, [this](const OrgSettings& settings, const QList<Team>& teams) {
      handed.append({settings, teams});
    });
  }
  void TearDown() override { timing() = Timing{}; }
  // Counts only exact /org/settings requests, the ones that settingsDown affects.
  qsizetype settingsRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : server.requests()) count += request.target == "/org/settings";
    return count;
  }

  test::TestHttpServer server;
  QMutex serviceMutex;
  bool settingsDown = false;
  AppConfig config;
  QNetworkAccessManager network;
  // Declared after network so that defaults is built after it and destroyed before it.
  OrgDefaults defaults{network};
  QList<std::pair<OrgSettings, QList<Team>>> handed;
};

TEST_F(Defaults, AreHeldWhileTheFormIsBusyAndHandedOnOnceWhenItIsReady) {
  defaults.fetch(config);  // the form is not ready yet (recording, say)
  ASSERT_TRUE(test::waitUntil([&] { return settingsRequests() == 1; }));
  // The spin gives both answers time to arrive, so an empty handed shows they are held rather than
  // late.
  test::spinEventLoop(200ms);
  EXPECT_TRUE(handed.isEmpty());
  defaults.setFormReady(true);
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0].first.defaultVisibility, u"team"_s);
  EXPECT_EQ(handed[0].first.defaultConfidentiality, u"internal"_s) << "a field the service left out keeps its default";
  EXPECT_EQ(handed[0].second, (QList<Team>{{u"t1"_s, u"Eng"_s}}));
  // Going busy and then ready again must not hand the same answers on a second time.
  defaults.setFormReady(false);
  defaults.setFormReady(true);
  EXPECT_EQ(handed.size(), 1) << "handed on once";
}

TEST_F(Defaults, AFailedFetchGivesTheBuiltInDefaultsAndIsAskedAgain) {
  // A 100ms first retry lets the recovered settings arrive well inside the 3s wait below.
  timing().unreachableRetryFirst = 100ms;
  settingsDown = true;
  defaults.setFormReady(true);
  defaults.fetch(config);
  ASSERT_TRUE(test::waitUntil([&] { return !handed.isEmpty(); }));
  EXPECT_EQ(handed[0].first, OrgSettings{}) << "the built-in defaults meanwhile";
  EXPECT_EQ(handed[0].second.size(), 1) << "the teams that did load";
  {
    QMutexLocker lock(&serviceMutex);
    settingsDown = false;
  }
  ASSERT_TRUE(test::waitUntil([&] { return handed.size() >= 2 && handed.last().first.defaultVisibility == u"team"_s; }, 3s));
  // Once the full settings are handed on, the request count must stay fixed through the next 400ms
  // and after panelOpened.
  const qsizetype asked = settingsRequests();
  test::spinEventLoop(400ms);
  EXPECT_EQ(settingsRequests(), asked) << "loaded: not asked again";
  defaults.panelOpened();
  EXPECT_EQ(settingsRequests(), asked) << "nor when the panel opens";
}

}  // namespace
}  // namespace velto
