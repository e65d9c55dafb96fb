/*
 * Tests RecordingSession over a fake audio platform: start makes a recorder and an .m4a file under
 * the configured folder, stop releases the recorder and reports the file's size, and capture
 * warnings reach the session's handler. Every test goes through the fixture's start and stop
 * helpers, which wait for the asynchronous callback. The session's log lines are checked with
 * LogCapture, filtered to the session's category.
 */
#include "audio/RecordingSession.h"

#include "AudioTestSupport.h"
#include "FakeAudioPlatform.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

using test::FakeAudioPlatform;
using test::LogCapture;
using test::waitFor;

// The category every session message is expected under; messages(category) returns only these.
const QString category = u"com.velto.meet.RecordingSession"_s;
using StartResult = std::expected<QString, RecorderError>;

class RecordingSessionTest : public testing::Test {
 protected:
  test::TemporaryHome home;
  std::shared_ptr<FakeAudioPlatform> platform = std::make_shared<FakeAudioPlatform>();

  // The "~/rec" setting is expected to resolve inside the temporary home, as the first test checks
  // against home.file("rec").
  AppConfig config() {
    AppConfig c;
    c.recordingsDir = u"~/rec"_s;
    return c;
  }
  // A start whose callback never arrives becomes a "timeout" error, so the tests fail on an
  // assertion instead of reading an empty result.
  StartResult start(RecordingSession& session) {
    return waitFor<StartResult>([&](auto done) { session.start(done); })
        .value_or(std::unexpected(RecorderError{PlatformError{u"timeout"_s}}));
  }
  // -1 marks a stop whose callback never came, apart from the 0 a stop without a file reports.
  qint64 stop(RecordingSession& session) {
    return waitFor<qint64>([&](auto done) { session.stop(done); }).value_or(-1);
  }
  // 49152 stereo frames at 48 kHz are twelve buffers of 4096, just over one second; the pointer
  // moves two floats per frame.
  void feedOneSecond() {
    const std::vector<float> mic = test::sineFrames(440, 48000, 2, 49152);
    for (std::size_t at = 0; at < 49152; at += 4096) platform->microphone->deliver({mic.data() + at * 2, 4096});
  }
};

TEST_F(RecordingSessionTest, StartThenStopReportsTheFileSizeAndKeepsTheLocation) {
  LogCapture logs;
  RecordingSession session(config(), platform);
  // No recorder exists before start.
  EXPECT_EQ(session.audioCapture(), nullptr);
  const QDateTime before = QDateTime::currentDateTime();
  const StartResult started = start(session);
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->endsWith(u".m4a"_s));
  EXPECT_EQ(QFileInfo(*started).absolutePath(), home.file(u"rec"_s));
  EXPECT_EQ(session.filePath(), *started);
  ASSERT_TRUE(session.startedAt());
  EXPECT_GE(*session.startedAt(), before);
  ASSERT_NE(session.audioCapture(), nullptr);
  EXPECT_TRUE(session.audioCapture()->isRunning());
  EXPECT_TRUE(logs.contains(QtInfoMsg, category, u"Recording session started: "_s + QFileInfo(*started).fileName()));

  feedOneSecond();
  const qint64 size = stop(session);
  EXPECT_GT(size, 1000);
  EXPECT_EQ(size, QFileInfo(*started).size());
  EXPECT_EQ(session.audioCapture(), nullptr);
  EXPECT_EQ(session.filePath(), *started);
  const QString sizeLine = u"Audio file size: %1 bytes"_s.arg(size);
  // The exact list: a clean start and stop log these three lines and nothing else.
  EXPECT_EQ(logs.messages(category),
            (QStringList{u"Recording session started: "_s + QFileInfo(*started).fileName(), u"Capture stopped OK"_s,
                         sizeLine}));

  // A second stop measures the file again.
  EXPECT_EQ(stop(session), size);
  EXPECT_EQ(logs.messages(category).count(sizeLine), 2);
}

TEST_F(RecordingSessionTest, StopAfterAFailedStartOrWithoutStartReturnsZero) {
  // Denied authorization with no access granted on request makes start fail with the permission
  // error.
  platform->authorization = MicAuthorization::denied;
  platform->grantAccess = false;
  RecordingSession failed(config(), platform);
  const StartResult started = start(failed);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().description(), u"Microphone permission denied"_s);
  EXPECT_NE(failed.audioCapture(), nullptr) << "the recorder stays until stop";
  EXPECT_FALSE(failed.filePath());
  EXPECT_FALSE(failed.startedAt());

  // The same expectations hold for the session whose start failed and for one never started; only
  // the heap-allocated one is deleted.
  for (RecordingSession* session : {&failed, new RecordingSession(config(), platform)}) {
    LogCapture logs;
    EXPECT_EQ(stop(*session), 0);
    EXPECT_EQ(logs.messages(category), QStringList{u"Capture stopped OK"_s});
    EXPECT_EQ(session->audioCapture(), nullptr);
    if (session != &failed) delete session;
  }
}

TEST_F(RecordingSessionTest, AFailingRecorderStopIsLoggedAndTheSizeStillReported) {
  // Only the system audio side fails to stop; the failure is logged as critical, yet the file is
  // still measured.
  platform->systemStopError = SystemAudioError{PlatformError{u"Timeout"_s}};
  LogCapture logs;
  RecordingSession session(config(), platform);
  const StartResult started = start(session);
  ASSERT_TRUE(started);
  feedOneSecond();
  const qint64 size = stop(session);
  EXPECT_TRUE(logs.contains(QtCriticalMsg, category, u"Error stopping capture: Timeout"_s));
  EXPECT_GT(size, 1000) << "releasing the recorder completed the file";
  EXPECT_EQ(size, QFileInfo(*started).size());
}

TEST_F(RecordingSessionTest, WarningsReachTheSessionsHandlerUnchanged) {
  std::mutex mutex;
  QStringList received;
  RecordingSession session(config(), platform);
  // The handler may be called off the test thread, so the list is guarded by the mutex, also when
  // read at the end.
  session.onCaptureWarning = [&](const QString& text) {
    std::lock_guard lock(mutex);
    received << text;
  };
  ASSERT_TRUE(start(session));
  // Losing the system stream is handled on the main thread, so events are drained before the
  // second warning, which keeps the expected order.
  platform->system->loseStream(SystemAudioError{PlatformError{u"gone"_s}});
  test::drainEvents();  // handled on the main thread
  // The microphone's restart after a configuration change fails, which gives the disconnect
  // warning.
  platform->micRestartError = PlatformError{u"No such entity"_s};
  platform->microphone->changeConfiguration();
  std::lock_guard lock(mutex);
  EXPECT_EQ(received, (QStringList{u"System audio lost — recording microphone only."_s,
                                   u"Microphone disconnected — audio capture may be interrupted."_s}));
}

}  // namespace
}  // namespace velto
