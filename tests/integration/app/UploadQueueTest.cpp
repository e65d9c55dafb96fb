// The upload queue against a local HTTP server: waiting recordings go up one
// at a time with their own details, a failure leaves the rest waiting, and
// those refused as unlinked go up again after a re-link.
#include "app/UploadQueue.h"

#include "audio/ffmpeg/AacFileWriter.h"
#include "config/Timing.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QDir>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;
using test::RecordedRequest;
using Status = SavedRecording::Status;

// Fixture for a queue over a real QNetworkAccessManager and a local test server. Recordings and
// their records live in dir/rec, and the queue's signals are captured into the fields below.
class Uploads : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath(u"rec"_s)));
    config = AppConfig{u"k1"_s, u"ann@example.com"_s, server.baseUrl(), false, dir.filePath(u"rec"_s)};
    // The handler and answer() share answers, hence the mutex. While more than one answer remains,
    // the first is taken off; the last then repeats for every later request. For example, {503,
    // 201} answers 503 once and 201 from then on, so answers must never be empty.
    server.respondWith([this](const RecordedRequest&) {
      QMutexLocker lock(&serviceMutex);
      return answers.size() > 1 ? answers.takeFirst() : answers.first();
    });
    QObject::connect(&queue, &UploadQueue::uploaded, [this](const SavedRecording& r) { uploaded << r.title; });
    QObject::connect(&queue, &UploadQueue::failed, [this](const SavedRecording& r, const UploadFailure& failure) {
      failures << r.message;
      // Each unlinked failure adds one, since the bool counts as 0 or 1.
      unlinkedFailures += failure.unlinked;
      lastFailure = failure;
    });
    QObject::connect(&queue, &UploadQueue::retryDue, [this] { ++retriesDue; });
  }
  void TearDown() override { timing() = Timing{}; }
  void answer(QList<CannedResponse> next) {
    QMutexLocker lock(&serviceMutex);
    answers = std::move(next);
  }
  // A recording of one second that waits, with `title`.
  SavedRecording waitingRecording(const QString& name, const QString& title, Status status = Status::waiting) {
    const QString path = dir.filePath(u"rec/"_s + name);
    auto writer = AacFileWriter::create(path);
    // One second of constant samples at 16000 per second.
    EXPECT_TRUE(writer && (*writer)->write(std::vector<float>(16000, 0.1f)));
    // Destroying the writer completes the file, so it holds audio before the queue reads it.
    writer->reset();  // the file completed
    // The start time grows with the name's length, so "velto-a.m4a" (11 characters) starts before
    // "velto-bb.m4a" (12) and is uploaded first. Failed recordings carry the unlinked message.
    const SavedRecording recording{path,        title,   u"Ann"_s, u"team"_s, std::nullopt, std::nullopt,
                                   TimePoint(std::chrono::seconds(1765000000 + int(name.size()))), status,
                                   status == Status::failed ? unlinkedUploadMessage : QString()};
    // Saved through the queue's own store, so the queue sees the record.
    EXPECT_TRUE(queue.store().save(recording));
    return recording;
  }
  QStringList uploadedTitles() const {
    QStringList titles;
    // Reads the title field out of each multipart body. 16 is the length of the name="title"
    // marker plus its blank line, and the title runs up to the next CRLF.
    for (const RecordedRequest& request : server.requests())
      if (const auto at = request.body.indexOf("name=\"title\"\r\n\r\n"); at >= 0)
        titles << QString::fromUtf8(request.body.mid(at + 16, request.body.indexOf("\r\n", at + 16) - at - 16));
    return titles;
  }

  QTemporaryDir dir;
  test::TestHttpServer server;
  QMutex serviceMutex;
  QList<CannedResponse> answers{CannedResponse(201, "{}")};
  std::optional<AppConfig> config;
  QNetworkAccessManager network;
  UploadQueue queue{network, ConfigLoader(dir.filePath(u"config"_s)), config};
  QStringList uploaded;
  QStringList failures;
  int unlinkedFailures = 0;
  UploadFailure lastFailure;
  int retriesDue = 0;
};

TEST_F(Uploads, EveryWaitingRecordingGoesUpOnceWithItsOwnTitleAndIsNoLongerWaiting) {
  waitingRecording(u"velto-a.m4a"_s, u"First"_s);
  waitingRecording(u"velto-bb.m4a"_s, u"Second"_s);
  // An empty list means no file is busy.
  queue.refreshWaiting({});
  ASSERT_EQ(queue.waiting().size(), 2);
  // uploadWaiting returns how many recordings it set out to upload.
  EXPECT_EQ(queue.uploadWaiting(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return !uploaded.isEmpty(); }));
  EXPECT_EQ(uploadedTitles(), (QStringList{u"First"_s, u"Second"_s})) << "one at a time, oldest first";
  EXPECT_EQ(uploaded, QStringList{u"Second"_s}) << "told once, when the last is up";
  queue.refreshWaiting({});
  EXPECT_TRUE(queue.waiting().isEmpty());
}

TEST_F(Uploads, AFailureLeavesItAndTheRestWaitingWithTheReason) {
  waitingRecording(u"velto-a.m4a"_s, u"First"_s);
  waitingRecording(u"velto-bb.m4a"_s, u"Second"_s);
  // The single answer repeats, so any second request would also get a 500.
  answer({CannedResponse(500, "oops")});
  queue.refreshWaiting({});
  queue.uploadWaiting();
  ASSERT_TRUE(test::waitUntil([&] { return !failures.isEmpty(); }));
  // The spin gives a wrongly sent second request time to reach the server.
  test::spinEventLoop(200ms);
  EXPECT_EQ(server.requestCount(), 1) << "the rest are not tried after a failure";
  EXPECT_EQ(failures, QStringList{u"Server error 500: oops"_s});
  queue.refreshWaiting({});
  ASSERT_EQ(queue.waiting().size(), 2);
  // The oldest carries the failure, while the second was never tried and keeps its status.
  EXPECT_EQ(queue.waiting()[0].status, Status::failed);
  EXPECT_EQ(queue.waiting()[0].message, u"Server error 500: oops"_s);
  EXPECT_EQ(queue.waiting()[1].status, Status::waiting);
}

// What the service may get over (no answer, 5xx, 429) is tried again by
// itself, once per failure, until it is up; nothing else is, and nothing is
// sent twice once it arrived.
TEST_F(Uploads, WhatTheServiceMayGetOverIsTriedAgainByItselfAndNothingElseIs) {
  // Short retry waits and a 300 ms deadline keep the test quick. A reply delayed by 1500 ms misses
  // the deadline and counts as no answer.
  timing().uploadRetries = {50ms, 60ms, 70ms, 80ms, 90ms};
  timing().uploadReplyDeadline = 300ms;
  const struct {
    const char* name;
    CannedResponse failure;
    bool retried;
    bool unreachable;
  } cases[]{
      {"no answer in time", CannedResponse(201, "{}", {}, 1500ms), true, true},
      {"503", CannedResponse(503, "busy"), true, false},
      {"500", CannedResponse(500, "oops"), true, false},
      {"429", CannedResponse(429, "slow down"), true, false},
      {"400", CannedResponse(400, "bad"), false, false},
      {"413", CannedResponse(413, "too large"), false, false},
      {"401", CannedResponse(401, "unknown key"), false, false},
  };
  // n gives each case its own file name, and so its own start time.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SavedRecording recording = waitingRecording(u"velto-"_s + QString::number(++n) + u".m4a"_s, u"Meeting"_s);
    // Each case fails once, then gets 201 for the retry.
    answer({c.failure, CannedResponse(201, "{}")});
    const int before = server.requestCount();
    failures.clear();
    uploaded.clear();
    retriesDue = 0;
    queue.upload(recording);
    ASSERT_TRUE(test::waitUntil([&] { return !failures.isEmpty(); }));
    // Only a failure that is retried carries a retryIn.
    EXPECT_EQ(lastFailure.retryIn.has_value(), c.retried);
    EXPECT_EQ(lastFailure.unreachable, c.unreachable);
    test::spinEventLoop(200ms);
    // Within 200 ms the first retry wait of 50 ms has passed, yet retryDue has fired just once.
    EXPECT_EQ(retriesDue, c.retried ? 1 : 0) << "once per failure";
    if (c.retried) {
      queue.refreshWaiting({});
      // The retry is started by hand here. retryWaiting returns the number it started.
      EXPECT_EQ(queue.retryWaiting(), 1);
      ASSERT_TRUE(test::waitUntil([&] { return !uploaded.isEmpty(); }));
      test::spinEventLoop(200ms);
      EXPECT_EQ(retriesDue, 1) << "an upload that arrived is done";
    }
    // Retried cases reach the server twice and the others once.
    EXPECT_EQ(server.requestCount() - before, c.retried ? 2 : 1);
    queue.refreshWaiting({});
    EXPECT_EQ(queue.waiting().size(), c.retried ? 0 : 1);
    // Recordings left waiting are discarded so later cases see only their own.
    for (const SavedRecording& left : queue.waiting()) queue.store().discard(left.filePath);
  }
}

// The waits grow after each failure in a row: 10 s, 30 s, 1 min, 2 min, then every 5 min.
TEST(UploadRetries, WaitLongerAfterEachFailureThenEveryFiveMinutes) {
  // Failures in a row map to waits, and any count from 4 up gets 5 min. This uses the default
  // Timing, which the Uploads TearDown restores.
  const QList<std::pair<int, std::chrono::milliseconds>> cases{
      {0, 10s}, {1, 30s}, {2, 1min}, {3, 2min}, {4, 5min}, {5, 5min}, {100, 5min}};
  for (const auto& [failures, wait] : cases) EXPECT_EQ(uploadRetryDelay(failures), wait) << failures;
}

TEST_F(Uploads, ACancelledUploadIsNeverActedOnAndWaits) {
  // The reply is delayed 300 ms so the cancel lands while the request is in flight.
  answer({CannedResponse(201, "{}", {}, 300ms)});
  const SavedRecording recording = waitingRecording(u"velto-a.m4a"_s, u"First"_s);
  queue.upload(recording);
  ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
  queue.cancel();
  // The spin outlasts the delayed reply, so a late reply would have been acted on by now.
  test::spinEventLoop(500ms);
  EXPECT_TRUE(uploaded.isEmpty());
  EXPECT_TRUE(failures.isEmpty());
  queue.refreshWaiting({});
  EXPECT_EQ(queue.waiting().size(), 1);
}

TEST_F(Uploads, ThoseRefusedAsUnlinkedGoUpAfterTheRelinkUnlessDiscardedMeanwhile) {
  // A 401 is the refusal counted as unlinked.
  answer({CannedResponse(401)});
  queue.upload(waitingRecording(u"velto-a.m4a"_s, u"First"_s));
  ASSERT_TRUE(test::waitUntil([&] { return unlinkedFailures == 1; }));
  EXPECT_EQ(failures, QStringList{unlinkedUploadMessage});
  // A second recording is saved already failed with the unlinked message, so refreshWaiting picks
  // it up as refused before.
  waitingRecording(u"velto-bb.m4a"_s, u"Second"_s, Status::failed);  // refused before, then discarded below
  queue.refreshWaiting({});
  // Held after the refresh, so both refused recordings are held before one is discarded.
  queue.holdUnlinkedForRelink();
  queue.store().discard(dir.filePath(u"rec/velto-bb.m4a"_s));

  answer({CannedResponse(201, "{}")});
  // Returns true when held recordings were sent. Only the first goes up, since the discarded one
  // is gone.
  EXPECT_TRUE(queue.uploadHeldAfterRelink());
  ASSERT_TRUE(test::waitUntil([&] { return !uploaded.isEmpty(); }));
  EXPECT_EQ(uploaded, QStringList{u"First"_s});
  // The held set is emptied by the first call, so a second call has nothing to send.
  EXPECT_FALSE(queue.uploadHeldAfterRelink()) << "held once";
}

}  // namespace
}  // namespace velto
