// One recording through the flow with a fake audio back end: its details are
// fixed at the start and kept beside the file at once, and each way it can
// end leaves the file as the user expects.
#include "app/RecordingFlow.h"
#include "config/Timing.h"

#include "FakeAudioPlatform.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Status = SavedRecording::Status;

// Fixture for one RecordingFlow over a fake audio platform. Each signal the flow emits is captured
// into a field, and the tests poll those fields with test::waitUntil. The recordings folder is a
// fresh temporary directory, so every file and record the flow writes can be checked and nothing
// outlives the test.
class RecordingFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    audio->setTime(0);  // the recorder's clock moves when a test says so
    timing().stopCatchUpLimit = std::chrono::milliseconds(50);  // the fake sources deliver only what a test gives them
    config = AppConfig{u"k1"_s, u"ann@example.com"_s, u"http://127.0.0.1:1"_s, false, dir.path()};
    // The started signal carries the new file's path. Waits detect a start by this field turning
    // non-empty, so it has to be cleared before any later start.
    QObject::connect(&flow, &RecordingFlow::started, [this](TimePoint, const QString& path) { file = path; });
    QObject::connect(&flow, &RecordingFlow::couldNotStart, [this](const QString& message) { notStarted = message; });
    QObject::connect(&flow, &RecordingFlow::finished, [this](const SavedRecording& r) { finished = r; });
    QObject::connect(&flow, &RecordingFlow::nothingRecorded, [this] { nothing = true; });
    QObject::connect(&flow, &RecordingFlow::writeFailed, [this](const SavedRecording& r) { writeFailure = r; });
  }
  // timing() returns settings that SetUp changes. Assigning a default Timing keeps the 50 ms
  // catch-up limit from reaching later tests.
  void TearDown() override { timing() = Timing{}; }
  // The user speaks a tenth of a second into a meeting of two seconds.
  void speak() {
    // 4800 frames at 48000 per second is the tenth of a second of tone. The fake clock then moves
    // on by 2, the meeting's length.
    audio->microphone->deliver(MicBuffer{test::sineFrames(440, 48000, 2, 4800).data(), 4800});
    audio->advanceTime(2);
  }
  // Starts with `details` and hands the recorder a tenth of a second of sound.
  void record() {
    flow.start(details);
    // If the start never arrives, the streamed couldNotStart message shows why.
    ASSERT_TRUE(test::waitUntil([&] { return !file.isEmpty(); })) << notStarted.toStdString();
    speak();
  }
  // Overload of record() taking a path: it reads the record kept beside that file through a store
  // built from the same config. An empty optional means no record exists.
  std::optional<SavedRecording> record(const QString& path) const { return recordingStoreFor(config).load(path); }

  QTemporaryDir dir;
  std::optional<AppConfig> config;
  std::shared_ptr<test::FakeAudioPlatform> audio = std::make_shared<test::FakeAudioPlatform>();
  // The flow shares the fake platform, so a test can still feed its microphone and clock after
  // start.
  RecordingFlow flow{audio, config};
  // The last detail is the microphone to use. It is checked against chosenDevice, and
  // details(u"usb"_s) rebuilds these details from a saved record for comparison.
  const RecordingDetails details{u"Weekly sync"_s, u"Ann, Bob"_s, u"team"_s, u"confidential"_s, u"t1"_s, u"usb"_s};
  QString file;
  QString notStarted;
  std::optional<SavedRecording> finished;
  std::optional<SavedRecording> writeFailure;
  bool nothing = false;
};

TEST_F(RecordingFlowTest, TheDetailsAreKeptBesideTheFileFromTheStartAndGoWithTheStop) {
  record();
  EXPECT_EQ(audio->microphone->chosenDevice, u"usb"_s) << "the form's microphone";
  // Permission for system audio is asked once for the one start.
  EXPECT_EQ(audio->systemAudioQuestions, 1);
  EXPECT_TRUE(flow.busyFiles().contains(file)) << "never offered as waiting while recorded";
  const std::optional<SavedRecording> atStart = record(file);
  ASSERT_TRUE(atStart) << "a crash now still leaves a meeting someone knows about";
  EXPECT_EQ(atStart->status, Status::recording);
  EXPECT_EQ(atStart->details(u"usb"_s), details);

  flow.stop();
  // isRecording turns false as soon as stop returns, while finished arrives later, hence the wait
  // below.
  EXPECT_FALSE(flow.isRecording()) << "a second stop finds nothing to do";
  ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }));
  EXPECT_EQ(finished->filePath, file);
  EXPECT_EQ(finished->status, Status::waiting);
  EXPECT_EQ(finished->details(u"usb"_s), details);
  // Once finished, the file is no longer listed as busy, so it may be offered for upload.
  EXPECT_TRUE(flow.busyFiles().isEmpty());
  EXPECT_TRUE(QFile::exists(file));
}

TEST_F(RecordingFlowTest, EachEndLeavesTheFileAsTheUserAsked) {
  // Each case ends a fresh recording in its own way. The end callback sets done either at once or
  // from keepForLater's completion callback, so the wait covers both.
  const struct {
    const char* name;
    std::function<void(RecordingFlow&, bool& done)> end;
    bool heardSound;
    bool fileKept;
    std::optional<Status> recordAfter;
  } cases[]{
      {"stop with nothing heard", [](RecordingFlow& f, bool& done) { f.stop(), done = true; }, false, false,
       std::nullopt},
      {"cancel", [](RecordingFlow& f, bool& done) { f.cancel(), done = true; }, true, false, std::nullopt},
      {"keep for later", [](RecordingFlow& f, bool& done) { f.keepForLater([&done] { done = true; }); }, true, true,
       Status::waiting},
      {"keep for later, nothing heard", [](RecordingFlow& f, bool& done) { f.keepForLater([&done] { done = true; }); },
       false, false, std::nullopt},
  };
  // One flow serves all cases in turn, so every way of ending must leave it able to start again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so the wait below sees only this case's start.
    file.clear();
    flow.start(details);
    ASSERT_TRUE(test::waitUntil([&] { return !file.isEmpty(); }));
    if (c.heardSound) speak();
    bool done = false;
    c.end(flow, done);
    // The wait covers both the end and the file leaving busyFiles. The 50 ms spin then gives any
    // deletion of the file time to happen before its existence is checked.
    ASSERT_TRUE(test::waitUntil([&] { return done && flow.busyFiles().isEmpty(); }));
    test::spinEventLoop(50ms);
    EXPECT_EQ(QFile::exists(file), c.fileKept);
    const std::optional<SavedRecording> kept = record(file);
    // Only the status is compared. A missing record maps to nullopt, so a case expecting none
    // fails if a record is left behind.
    EXPECT_EQ(kept ? std::optional(kept->status) : std::nullopt, c.recordAfter);
    // finished is never reset between cases, so this checks that none of the four ended in an
    // upload.
    EXPECT_FALSE(finished) << "nothing goes to the upload";
  }
  // nothing is not reset either. It is checked after the loop, so one empty-stop case emitting it
  // is enough.
  EXPECT_TRUE(nothing) << "the empty stop says so";
}

TEST_F(RecordingFlowTest, ARefusalToCaptureSystemAudioStartsNothing) {
  audio->systemAudioAllowed = false;
  flow.start(details);
  ASSERT_TRUE(test::waitUntil([&] { return !notStarted.isEmpty(); }));
  EXPECT_EQ(notStarted, u"Screen recording permission required for system audio"_s);
  EXPECT_EQ(flow.session(), nullptr);
  // The folder holds no entries at all, neither an audio file nor a record.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << "no file, no record";
}

// A full disk mid-meeting: what was saved is kept with the reason, to retry.
TEST_F(RecordingFlowTest, AFailedWriteEndsTheRecordingAndKeepsWhatWasSaved) {
  // failWritesAfter makes the fake's writes fail partway. record() plus the extra speak() below
  // feed the writer far enough to reach that point.
  audio->memoryWriter = std::make_shared<std::vector<float>>();
  audio->failWritesAfter = 2000;
  record();
  speak();
  // The failure comes from writing during the recording, so the wait is longer than the default.
  ASSERT_TRUE(test::waitUntil([&] { return writeFailure.has_value(); }, 5s));
  EXPECT_EQ(writeFailure->message, u"Recording stopped: No space left on device"_s);
  EXPECT_EQ(writeFailure->details(u"usb"_s), details);
  EXPECT_FALSE(flow.isRecording());
  const std::optional<SavedRecording> kept = record(file);
  ASSERT_TRUE(kept);
  // The record on disk is marked failed with the same reason, so the saved audio stays offered for
  // a retry.
  EXPECT_EQ(kept->status, Status::failed);
  EXPECT_EQ(kept->message, writeFailure->message);
}

}  // namespace
}  // namespace velto
