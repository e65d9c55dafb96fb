/*
 * Tests AudioCapture against FakeAudioPlatform. Starting creates the recording file and both
 * sources, and stopping waits for buffers captured before the press. Permission, directory,
 * writer, engine, system-audio and audio-server failures each surface as a start or stop error, a
 * capture warning or a failed write. The fixture builds every recorder on the current shared fake
 * and collects warnings, which arrive on other threads, into a mutex-guarded list; waitFor turns
 * the callback-style start and stop into blocking calls. Tests that set memoryWriter read back the
 * mixed 16000 Hz mono samples and check their count and values; buffers carry fake-clock capture
 * times, and setTime moves the clock that stop and writing follow.
 */
#include "audio/AudioCapture.h"

#include "AudioTestSupport.h"
#include "FakeAudioPlatform.h"
#include "config/RecordingsDirectory.h"
#include "config/Timing.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

using test::FakeAudioPlatform;
using test::LogCapture;
using test::waitFor;

// Logging category the tests filter on: logs.messages and logs.contains only see lines the
// recorder emits under this name.
const QString category = u"com.velto.meet.AudioCapture"_s;

using StartResult = std::expected<QString, RecorderError>;
using StopResult = std::expected<void, RecorderError>;

// Collects warnings from whatever thread they arrive on.
struct Warnings {
  // Guards texts, because handler() may run on the microphone thread or a queue while the test
  // thread calls all().
  std::mutex mutex;
  QStringList texts;
  // The returned callback captures this, so the Warnings object must outlive every recorder it is
  // given to.
  AudioCapture::WarningHandler handler() {
    return [this](const QString& text) {
      std::lock_guard lock(mutex);
      texts << text;
    };
  }
  // Returns a copy taken under the lock, so callers can compare it while more warnings may still
  // be arriving.
  QStringList all() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

// Every test gets a fresh temporary home and a fresh fake; tests that loop over cases replace
// platform before each makeRecorder so no state leaks between cases.
class AudioCaptureTest : public testing::Test {
 protected:
  // The fakes deliver only what a test gives them: a stop waits briefly for
  // the rest (tests of that wait set their own).
  void SetUp() override { timing().stopCatchUpLimit = std::chrono::milliseconds(100); }
  // timing() is shared by all tests, so every value a test tunes is reset to the defaults here.
  void TearDown() override { timing() = Timing{}; }

  test::TemporaryHome home;
  // Shared with the recorder, so a test can inspect the fake's microphone, system source and
  // counters after start and stop.
  std::shared_ptr<FakeAudioPlatform> platform = std::make_shared<FakeAudioPlatform>();
  Warnings warnings;

  // The directory is passed as given; std::nullopt asks the recorder for its default recordings
  // folder.
  std::unique_ptr<AudioCapture> makeRecorder(std::optional<QString> dir) {
    auto recorder = std::make_unique<AudioCapture>(platform, dir);
    recorder->onCaptureWarning = warnings.handler();
    return recorder;
  }
  // On a timeout the EXPECT fails and a PlatformError with "timeout" is returned, so the caller
  // still gets an error value rather than an empty optional.
  StartResult start(AudioCapture& recorder) {
    auto result = waitFor<StartResult>([&](auto done) { recorder.start(done); });
    EXPECT_TRUE(result.has_value()) << "start never completed";
    return result.value_or(std::unexpected(RecorderError{PlatformError{u"timeout"_s}}));
  }
  StopResult stop(AudioCapture& recorder) {
    auto result = waitFor<StopResult>([&](auto done) { recorder.stop(done); });
    EXPECT_TRUE(result.has_value()) << "stop never completed";
    return result.value_or(std::unexpected(RecorderError{PlatformError{u"timeout"_s}}));
  }
  // Lists only regular files, so tests can check that a failed or repeated start left no extra
  // recording behind.
  QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files); }

  // Stops the platform's clock at 0 s, where the file then starts; buffers
  // say when they were captured in seconds from there.
  static std::chrono::steady_clock::time_point at(double seconds) { return FakeAudioPlatform::at(seconds); }
  // Called before start in tests that deliver timed buffers, so that at(t) and setTime(t) share
  // one origin.
  void freezeClock() { platform->setTime(0); }
  void setTime(double seconds) { platform->setTime(seconds); }
};

// The default fake is already authorised, reports a 48000 Hz stereo float microphone and starts
// both sources without error.
TEST_F(AudioCaptureTest, StartCreatesTheFileInTheRecordingsDirectoryAndStartsBothSources) {
  LogCapture logs;
  // The tilde is expanded against the temporary home, and the missing Meetings/velto parents are
  // created by start.
  auto recorder = makeRecorder(u"~/Meetings/velto"_s);  // a tilde and missing parents
  const StartResult started = start(*recorder);
  ASSERT_TRUE(started) << started.error().description().toStdString();

  const QString dir = home.file(u"Meetings/velto"_s);
  EXPECT_EQ(QFileInfo(*started).absolutePath(), dir);
  // The name is "velto-" followed by uppercase hex in 8-4-4-4-12 groups and the .m4a extension.
  EXPECT_TRUE(QRegularExpression(u"^velto-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.m4a$"_s)
                  .match(QFileInfo(*started).fileName())
                  .hasMatch());
  EXPECT_TRUE(QFileInfo::exists(*started)) << "the file exists as soon as start returns";
  EXPECT_EQ(recorder->outputURL(), *started);
  EXPECT_TRUE(recorder->isRunning());
  EXPECT_EQ(platform->accessRequests, 0) << "no request when already authorised";
  ASSERT_NE(platform->microphone, nullptr);
  EXPECT_TRUE(platform->microphone->running);
  // The microphone tap asks for 4096-frame buffers.
  EXPECT_EQ(platform->microphone->tapFrames, 4096u);
  ASSERT_NE(platform->system, nullptr);
  // The system source is asked for the processing format itself, whereas the microphone's 48000 Hz
  // stereo goes through a converter.
  EXPECT_EQ(platform->system->outputFormat, processingFormat());
  // -160 dB is the level reported before any buffer has arrived.
  EXPECT_FLOAT_EQ(recorder->microphoneLevel(), -160.0f);
  EXPECT_FLOAT_EQ(recorder->callAudioLevel(), -160.0f);

  // The order matters: authorisation, input format and converter are logged before either source
  // starts, and the file name comes last.
  const QStringList expected{
      u"Mic auth status: 3, recordingsDir=<private>"_s,
      u"Mic input format: 48000 Hz, 2 ch, float"_s,
      u"Converter: 48000 Hz, 2 ch, float -> 16000 Hz, 1 ch, float, converter=ok"_s,
      u"Microphone capture started"_s,
      u"System audio capture started"_s,
      u"Audio capture started -> "_s + QFileInfo(*started).fileName(),
  };
  EXPECT_EQ(logs.messages(category), expected);
  EXPECT_TRUE(warnings.all().isEmpty());
}

// Meetings are private and lasting: the user's own data folder when none is
// configured (never the shared temporary directory), a folder made 0700, and
// files 0600 whatever the umask, with the real AAC writer opening them.
TEST_F(AudioCaptureTest, RecordingsArePrivateFilesInAPrivateLastingFolder) {
  // XDG_DATA_HOME points into the temporary home, so the default folder is data/velto/recordings
  // there, never the real user's data.
  test::ScopedEnvironment environment;
  environment.set("XDG_DATA_HOME", home.file(u"data"_s));
  struct Case {
    const char* name;
    std::optional<QString> configured;
    QString expectedDir;
    mode_t umask;
  };
  const Case cases[] = {
      {"default, umask 022", std::nullopt, home.file(u"data/velto/recordings"_s), 022},
      {"default, umask 077", std::nullopt, home.file(u"data/velto/recordings"_s), 077},
      {"configured, umask 022", u"~/Meetings"_s, home.file(u"Meetings"_s), 022},
      {"configured, umask 002", u"~/Shared/rec"_s, home.file(u"Shared/rec"_s), 002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own umask to show the folder and file modes do not depend on it; the
    // previous mask is restored once stop returns.
    const mode_t previous = ::umask(c.umask);
    // A fresh fake with memoryWriter left unset, so the file is opened by the real writer and its
    // mode can be checked on disk.
    platform = std::make_shared<FakeAudioPlatform>();  // the real writer
    auto recorder = makeRecorder(c.configured);
    const StartResult started = start(*recorder);
    ASSERT_TRUE(started);
    EXPECT_TRUE(stop(*recorder));
    ::umask(previous);
    EXPECT_EQ(QFileInfo(*started).absolutePath(), c.expectedDir);
    // Masking with 0x7777 keeps the owner, user, group and other permission bits; a folder made
    // 0700 shows owner and user read, write and execute and nothing for group or other.
    EXPECT_EQ(QFileInfo(c.expectedDir).permissions() & 0x7777, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner | QFileDevice::ReadUser |
                                                                   QFileDevice::WriteUser | QFileDevice::ExeUser);
    // A 0600 file: read and write for owner and user only, with no execute bit, whatever umask was
    // in force.
    EXPECT_EQ(QFileInfo(*started).permissions() & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Removed so the next case sharing this directory starts from a missing folder.
    QDir(c.expectedDir).removeRecursively();
  }
}

TEST_F(AudioCaptureTest, TildeExpansion) {
  EXPECT_EQ(expandTilde(u"~"_s), QDir::homePath());
  EXPECT_EQ(expandTilde(u"~/tmp/velto"_s), QDir::homePath() + u"/tmp/velto"_s);
  // Only a leading tilde is expanded; one later in the path is left as it is.
  EXPECT_EQ(expandTilde(u"/srv/rec/~"_s), u"/srv/rec/~"_s);
}

// A full disk mid-meeting: the first failed write is told once with the
// system's reason, nothing more is written, and what was written stays counted.
TEST_F(AudioCaptureTest, TheFirstFailedWriteIsToldOnceAndEndsTheWriting) {
  freezeClock();
  // With memoryWriter set, failWritesAfter caps the samples accepted: 8000 samples is half a
  // second at 16000 Hz, and every write after that fails with writeFailure.
  platform->memoryWriter = std::make_shared<std::vector<float>>();
  platform->failWritesAfter = 8000;
  // The second string is the reason passed to onWriteFailed; the first, longer text is not what
  // the test expects to be told.
  platform->writeFailure = PlatformError{u"Cannot write the recording file: No space left on device"_s, u"No space left on device"_s};
  auto recorder = makeRecorder(home.file(u"rec"_s));
  QStringList told;
  recorder->onWriteFailed = [&](const QString& reason) { told << reason; };
  ASSERT_TRUE(start(*recorder));
  setTime(1.0);  // half a second is due: it fits
  // Waits until exactly the 8000 samples that fit are counted before the clock moves past them.
  ASSERT_TRUE(test::waitUntil([&] { return recorder->samplesWritten() == 8000; }, std::chrono::seconds(5)));
  setTime(3.0);
  ASSERT_TRUE(test::waitUntil([&] { return !told.isEmpty(); }, std::chrono::seconds(5)));
  setTime(5.0);
  // Two more seconds become due; spinning for 300 ms gives the writer the chance to report again,
  // which it must not do.
  test::spinEventLoop(std::chrono::milliseconds(300));
  EXPECT_EQ(told, QStringList{u"No space left on device"_s});
  EXPECT_TRUE(stop(*recorder));
  // The memory writer holds only what was written before the failure: nothing is appended once a
  // write has failed.
  EXPECT_EQ(platform->memoryWriter->size(), 8000u) << "nothing written after it";
}

// Only the listed non-authorised statuses are tried; each must lead to exactly one access request,
// and the grant decides the outcome.
TEST_F(AudioCaptureTest, EveryAuthorisationOtherThanAuthorisedAsksOnce) {
  struct Case {
    MicAuthorization status;
    bool granted;
  };
  for (const Case c : {Case{MicAuthorization::notDetermined, true}, Case{MicAuthorization::restricted, true},
                       Case{MicAuthorization::denied, true}, Case{MicAuthorization::notDetermined, false},
                       Case{MicAuthorization::denied, false}}) {
    LogCapture logs;
    platform = std::make_shared<FakeAudioPlatform>();
    platform->authorization = c.status;
    platform->grantAccess = c.granted;
    // Status as a number and the grant flag make a separate directory per case, so a granted case
    // that created its folder cannot mask the check below.
    const QString dir = home.file(u"rec-%1-%2"_s.arg(long(c.status)).arg(c.granted));
    auto recorder = makeRecorder(dir);
    const StartResult started = start(*recorder);
    EXPECT_EQ(platform->accessRequests, 1);
    EXPECT_TRUE(logs.contains(QtDebugMsg, category,
                              u"Mic permission result: %1"_s.arg(c.granted ? u"true"_s : u"false"_s)));
    if (c.granted) {
      EXPECT_TRUE(started);
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error(), RecorderError{CaptureError{CaptureError::permissionDenied}});
      EXPECT_EQ(started.error().description(), u"Microphone permission denied"_s);
      // A refused start creates neither the folder nor the file.
      EXPECT_FALSE(QFileInfo::exists(dir)) << "nothing is created when access is refused";
      EXPECT_FALSE(recorder->isRunning());
    }
  }
}

TEST_F(AudioCaptureTest, StartWhileRunningFailsAndChangesNothing) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  const StartResult first = start(*recorder);
  ASSERT_TRUE(first);
  // The second start finds the recorder running and fails without touching the first recording.
  const StartResult second = start(*recorder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().description(), u"Recording is already in progress"_s);
  EXPECT_EQ(recorder->outputURL(), *first);
  EXPECT_TRUE(recorder->isRunning());
  // One file only: the refused second start created no new file in the same folder.
  EXPECT_EQ(filesIn(home.file(u"rec"_s)).size(), 1);
}

TEST_F(AudioCaptureTest, PlatformFailuresAtStartArePassedOnUnchanged) {
  // A regular file named blocker makes creating blocker/rec fail with "Not a directory".
  test::writeFile(home.file(u"blocker"_s), "a file where a directory should be");
  struct Case {
    const char* name;
    QString dir;
    std::function<void(FakeAudioPlatform&)> arrange;
    QString expectedError;
  };
  // One case each for the three stages start goes through: the directory, the writer, then the
  // microphone engine.
  const Case cases[] = {
      {"directory", home.file(u"blocker/rec"_s), [](FakeAudioPlatform&) {},
       u"Could not create the recordings directory: Not a directory"_s},
      {"writer", home.file(u"rec-w"_s),
       [](FakeAudioPlatform& p) { p.writerError = PlatformError{u"Cannot create the recording file: Disk quota exceeded"_s}; },
       u"Cannot create the recording file: Disk quota exceeded"_s},
      {"engine", home.file(u"rec-e"_s),
       [](FakeAudioPlatform& p) { p.micStartError = PlatformError{u"Connection refused"_s}; }, u"Connection refused"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform = std::make_shared<FakeAudioPlatform>();
    c.arrange(*platform);
    auto recorder = makeRecorder(c.dir);
    const StartResult started = start(*recorder);
    ASSERT_FALSE(started);
    // The platform's error is passed on as a RecorderError holding the same PlatformError text.
    EXPECT_EQ(started.error(), RecorderError{PlatformError{c.expectedError}});
    EXPECT_FALSE(recorder->isRunning());
    // In each case the failure comes before any system source is made, and whatever engine was
    // made is released.
    EXPECT_EQ(platform->microphone, nullptr) << "the engine is released";
    EXPECT_EQ(platform->systemSourcesMade, 0);
    EXPECT_EQ(filesIn(c.dir).size(), 0) << "a start that failed leaves no file";
    // Stop after a failed start does nothing.
    EXPECT_TRUE(stop(*recorder));
  }
}

TEST_F(AudioCaptureTest, ABackEndWithoutAMicrophoneFailsWithNoMicrophone) {
  // The fake then offers no microphone, and start fails before any folder is made.
  platform->noMicrophone = true;
  auto recorder = makeRecorder(home.file(u"rec"_s));
  const StartResult started = start(*recorder);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().description(), u"No microphone found"_s);
  EXPECT_FALSE(QFileInfo::exists(home.file(u"rec"_s)));
}

TEST_F(AudioCaptureTest, StopWhileSystemAudioIsStartingLeavesNoStreamBehind) {
  // The fake keeps the system-source start's completion in heldSystemStart instead of calling it,
  // so the test decides when the stream comes up.
  platform->holdSystemStart = true;
  auto recorder = makeRecorder(home.file(u"rec"_s));
  std::optional<StartResult> started;
  recorder->start([&](StartResult result) { started = result; });
  // Up to 100 rounds of queued main-thread calls, until start has reached the system source and
  // its completion is held.
  for (int i = 0; i < 100 && !platform->heldSystemStart; ++i) test::drainEvents();
  ASSERT_TRUE(platform->heldSystemStart);
  // Stop is requested while system audio is still starting, and it completes on its own without
  // waiting for the held completion.
  EXPECT_TRUE(stop(*recorder));
  // Calling the held completion with an empty error reports that the stream came up after all,
  // after stop had already finished.
  platform->heldSystemStart({});  // the stream comes up after all
  for (int i = 0; i < 100 && !started; ++i) test::drainEvents();
  // The start callback reports success even though stop happened first; the late stream is
  // released rather than kept running.
  ASSERT_TRUE(started && *started);
  EXPECT_EQ(platform->system, nullptr) << "the late stream is released";
  EXPECT_FALSE(recorder->isRunning());
}

TEST_F(AudioCaptureTest, WhenSystemAudioCannotStartTheMicrophoneRecordsAloneWithoutWarning) {
  // Two kinds of failure: a capture error with no display, and a platform error from the audio
  // server.
  for (const SystemAudioError& error : {SystemAudioError{AudioCaptureError{AudioCaptureError::noDisplay}},
                                        SystemAudioError{PlatformError{u"Connection refused"_s}}}) {
    LogCapture logs;
    platform = std::make_shared<FakeAudioPlatform>();
    platform->systemStartError = error;
    platform->memoryWriter = std::make_shared<std::vector<float>>();
    // With the microphone in the processing format no conversion happens, so the written samples
    // must equal the delivered ones exactly.
    platform->micFormat = processingFormat();
    freezeClock();
    auto recorder = makeRecorder(home.file(u"rec"_s));
    const StartResult started = start(*recorder);
    ASSERT_TRUE(started);
    EXPECT_EQ(platform->system, nullptr);
    EXPECT_TRUE(logs.contains(QtWarningMsg, category,
                              u"System audio capture failed (continuing with mic only): "_s + error.description()));
    // 1600 samples at 16000 Hz are 0.1 s, which matches the capture time at(0.1) and the clock
    // moved to 0.1 before stop.
    const std::vector<float> samples(1600, 0.25f);
    platform->microphone->deliver({samples.data(), 1600, at(0.1)});
    setTime(0.1);
    EXPECT_TRUE(stop(*recorder));
    EXPECT_EQ(*platform->memoryWriter, samples);
    // Losing system audio at start is only logged; it is not a capture warning.
    EXPECT_TRUE(warnings.all().isEmpty());
  }
}

TEST_F(AudioCaptureTest, EveryBufferCapturedBeforeStopIsInTheClosedFile) {
  LogCapture logs;
  platform->memoryWriter = std::make_shared<std::vector<float>>();
  // Both sources deliver in the processing format, so the log shows converter=nil and no
  // resampling changes the values.
  platform->micFormat = processingFormat();
  freezeClock();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  EXPECT_TRUE(logs.contains(QtDebugMsg, category,
                            u"Converter: 16000 Hz, 1 ch, float -> 16000 Hz, 1 ch, float, converter=nil (formats match)"_s));
  std::vector<float> expected;
  for (int i = 0; i < 50; ++i) {
    // Each round delivers 0.1 s on each side at the same capture time; the expected mix is their
    // sum, 0.5 + 0.125 = 0.625.
    platform->system->deliver(std::vector<float>(1600, 0.5f), at((i + 1) * 0.1));
    const std::vector<float> mic(1600, 0.125f);
    platform->microphone->deliver({mic.data(), 1600, at((i + 1) * 0.1)});
    expected.insert(expected.end(), 1600, 0.625f);
  }
  // A constant buffer of amplitude a reads 20·log10(a) dB: about -18.06 dB for the microphone's
  // 0.125 and -6.02 dB for the call's 0.5.
  EXPECT_NEAR(recorder->microphoneLevel(), 20 * std::log10(0.125), 1e-4);
  EXPECT_NEAR(recorder->callAudioLevel(), 20 * std::log10(0.5), 1e-4);
  // 50 rounds × 1600 samples = 80000 samples = 5 s at 16000 Hz, so the clock at 5.0 means
  // everything captured has arrived.
  setTime(5.0);
  ASSERT_TRUE(stop(*recorder));
  EXPECT_EQ(*platform->memoryWriter, expected);
  EXPECT_FALSE(recorder->isRunning());
  EXPECT_FALSE(platform->microphone) << "the engine is released at stop";
  EXPECT_FALSE(platform->system) << "the system source is released at stop";
  const QStringList lines = logs.messages(category);
  ASSERT_GE(lines.size(), 4);
  // "+0 samples" on both sides: the delivered samples fill exactly the 5 s the clock reached, so
  // nothing was padded or dropped to follow it.
  EXPECT_EQ(lines.mid(lines.size() - 4),
            (QStringList{u"Microphone capture stopped"_s, u"Followed the clock: microphone +0 samples, call audio +0 samples"_s,
                         u"Output recording file: 0 bytes"_s, u"Audio capture stopped"_s}));
}

// The audio server hands over what was captured a little later (a few
// hundred milliseconds on PipeWire): what was said up to the press, but
// delivered after it, is in the file.
TEST_F(AudioCaptureTest, WhatWasSaidUpToTheStopButDeliveredAfterItIsInTheFile) {
  // Lets stop wait up to 5 s for buffers captured before the press, well beyond the 0.3 s still on
  // their way here.
  timing().stopCatchUpLimit = std::chrono::seconds(5);
  platform->memoryWriter = std::make_shared<std::vector<float>>();
  platform->micFormat = processingFormat();
  freezeClock();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  const auto deliver = [&](int tenth) {
    platform->system->deliver(std::vector<float>(1600, 0.5f), at(tenth * 0.1));
    const std::vector<float> mic(1600, 0.125f);
    platform->microphone->deliver({mic.data(), 1600, at(tenth * 0.1)});
  };
  // Only 0.7 s of the second before the press is delivered before stop is requested.
  for (int tenth = 1; tenth <= 7; ++tenth) deliver(tenth);
  setTime(1.0);  // the press
  std::optional<StopResult> stopped;
  recorder->stop([&](StopResult result) { stopped = result; });
  // After 100 ms stop must still be waiting, because buffers for 0.8 s to 1.0 s have not arrived.
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_FALSE(stopped) << "the last 0.3 s are still on their way";
  for (int tenth = 8; tenth <= 10; ++tenth) deliver(tenth);
  ASSERT_TRUE(test::waitUntil([&] { return stopped.has_value(); }));
  EXPECT_TRUE(*stopped);
  // Ten deliveries of 1600 samples give 16000 samples, exactly the second up to the press and
  // nothing after it.
  EXPECT_EQ(platform->memoryWriter->size(), 16000u) << "the whole second, up to the press";
  EXPECT_FLOAT_EQ(platform->memoryWriter->back(), 0.625f) << "both sides to the end";
}

// Stop is a silent success both before any start and after a completed stop.
TEST_F(AudioCaptureTest, StopOnANeverStartedOrStoppedRecorderLogsNothing) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  {
    LogCapture logs;
    EXPECT_TRUE(stop(*recorder));
    EXPECT_TRUE(logs.messages(category).isEmpty());
  }
  ASSERT_TRUE(start(*recorder));
  ASSERT_TRUE(stop(*recorder));
  LogCapture logs;
  EXPECT_TRUE(stop(*recorder));
  EXPECT_TRUE(logs.messages(category).isEmpty()) << logs.dump().toStdString();
}

TEST_F(AudioCaptureTest, AFailedSystemStopIsPassedOnAndTheFileIsCompletedOnRelease) {
  // Only the system source's stop fails, and its error is what stop returns.
  platform->systemStopError = SystemAudioError{PlatformError{u"Timeout"_s}};
  freezeClock();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  const StartResult started = start(*recorder);
  ASSERT_TRUE(started);
  // One second of a 440 Hz sine, 48000 frames of interleaved stereo, hence the pointer step of
  // frame * 2.
  const std::vector<float> mic = test::sineFrames(440, 48000, 2, 48000);
  // 4095-frame chunks stamped at their end: 11 fit, since 11 × 4095 = 45045 ≤ 48000 and a 12th
  // would end at 49140.
  for (std::size_t frame = 0; frame + 4095 <= 48000; frame += 4095)
    platform->microphone->deliver({mic.data() + frame * 2, 4095, at(double(frame + 4095) / 48000)});
  setTime(1.0);
  const StopResult stopped = stop(*recorder);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().description(), u"Timeout"_s);
  // Destroying the recorder after the failed stop still completes the file on disk, checked
  // through its size.
  recorder.reset();
  EXPECT_GT(QFileInfo(*started).size(), 1000) << "the release wrote the file out";
}

TEST_F(AudioCaptureTest, HardwareChangeRestartsTheMicrophoneWithOneWarning) {
  struct Case {
    std::optional<PlatformError> restartError;
    QString warning;
    QString log;
  };
  // A change where the restart succeeds and one where it fails: each gives exactly one warning
  // with its own text and its own log level.
  const Case cases[] = {
      {std::nullopt, u"Microphone changed — recording continues."_s, u"Microphone capture restarted after the change"_s},
      {PlatformError{u"No such entity"_s}, u"Microphone disconnected — audio capture may be interrupted."_s,
       u"Failed to restart microphone capture: No such entity"_s},
  };
  for (const Case& c : cases) {
    LogCapture logs;
    platform = std::make_shared<FakeAudioPlatform>();
    platform->micRestartError = c.restartError;
    platform->memoryWriter = std::make_shared<std::vector<float>>();
    freezeClock();
    Warnings caseWarnings;
    // A local recorder with this case's own Warnings, so the warning count is not mixed with the
    // fixture's list or an earlier case.
    AudioCapture recorder(platform, home.file(u"rec"_s));
    recorder.onCaptureWarning = caseWarnings.handler();
    ASSERT_TRUE(start(recorder));

    // The fake restarts the microphone with this format, so after the change the tap must convert
    // 16-bit mono to float.
    platform->micFormat = {16000, 1, SampleFormat::s16};  // the new device
    platform->microphone->changeConfiguration();
    EXPECT_EQ(caseWarnings.all(), QStringList{c.warning});
    EXPECT_TRUE(logs.contains(QtWarningMsg, category, u"The microphone changed — restarting microphone capture"_s));
    EXPECT_TRUE(logs.contains(c.restartError ? QtCriticalMsg : QtInfoMsg, category, c.log)) << logs.dump().toStdString();
    EXPECT_TRUE(recorder.isRunning());

    // The new tap converts the new format.
    const std::vector<std::int16_t> mic(1600, 16384);
    // 16384 in 16-bit samples is half of full scale (16384/32768), so the converted samples should
    // be about 0.5.
    platform->microphone->deliver({mic.data(), 1600, at(0.1)});
    setTime(0.1);
    ASSERT_TRUE(stop(recorder));
    EXPECT_GT(platform->memoryWriter->size(), 1000u);
    EXPECT_NEAR(platform->memoryWriter->back(), 0.5f, 0.01f);
    // Still a single warning: delivering and stopping after the change warn of nothing more.
    EXPECT_EQ(caseWarnings.all().size(), 1);
  }
}

TEST_F(AudioCaptureTest, HardwareChangeWhileNotRunningIsIgnored) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  ASSERT_TRUE(stop(*recorder));
  LogCapture logs;
  ASSERT_TRUE(platform->lastConfigurationHandler);
  // Replays a configuration-change notice that arrives after stop; a recorder that is not running
  // ignores it without a log line or a warning.
  platform->lastConfigurationHandler();  // a change the back end posted just before stop
  EXPECT_TRUE(warnings.all().isEmpty());
  EXPECT_TRUE(logs.messages(category).isEmpty()) << logs.dump().toStdString();
}

TEST_F(AudioCaptureTest, ALostSystemStreamWarnsOnceAndRecordingGoesOn) {
  LogCapture logs;
  platform->memoryWriter = std::make_shared<std::vector<float>>();
  platform->micFormat = processingFormat();
  freezeClock();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  // 500 samples at 16000 Hz last 0.03125 s; they were captured before the loss and must still be
  // mixed.
  platform->system->deliver(std::vector<float>(500, 0.5f), at(0.03125));
  platform->system->loseStream(SystemAudioError{PlatformError{u"Connection terminated"_s}});
  // The loss is handled on the main thread, so queued calls must run before the warning can be
  // seen.
  test::drainEvents();
  EXPECT_EQ(warnings.all(), QStringList{u"System audio lost — recording microphone only."_s});
  EXPECT_TRUE(logs.contains(QtWarningMsg, category, u"System audio stream lost: Connection terminated"_s));
  const std::vector<float> mic(1000, 0.25f);
  // 1000 microphone samples reach 0.0625 s: the first 500 overlap the buffered call audio and the
  // last 500 do not.
  platform->microphone->deliver({mic.data(), 1000, at(0.0625)});
  setTime(0.0625);
  ASSERT_TRUE(stop(*recorder));
  ASSERT_EQ(platform->memoryWriter->size(), 1000u);
  // Sample 499 is the last one with both sources (0.5 + 0.25 = 0.75); sample 500 has only the
  // microphone's 0.25.
  EXPECT_FLOAT_EQ((*platform->memoryWriter)[499], 0.75f) << "what was buffered is still mixed";
  EXPECT_FLOAT_EQ((*platform->memoryWriter)[500], 0.25f);
  EXPECT_EQ(warnings.all().size(), 1);
}


// What goes away mid-meeting is taken up again as soon as it is back, and the
// user hears of it once: a crashed audio server that returns, one that never
// does (the recording ends and is kept), a microphone unplugged with nothing
// to replace it (the call audio goes on) and plugged in again.
class TakingSourcesUpAgain : public AudioCaptureTest {
 protected:
  // A 20 ms retry interval and a 400 ms limit keep reconnect tests short; every test here writes
  // to memory.
  void SetUp() override {
    AudioCaptureTest::SetUp();
    timing().audioReconnectInterval = std::chrono::milliseconds(20);
    timing().audioServerReturnLimit = std::chrono::milliseconds(400);
    platform->memoryWriter = std::make_shared<std::vector<float>>();
  }
  void TearDown() override { timing() = Timing{}; }

  static PlatformError serverGone() {
    return PlatformError{u"the audio system (PulseAudio or PipeWire) is not running"_s, u"Connection refused"_s, true};
  }
  // Both sources fail at once: the microphone's restart and any new system source report the
  // server gone, then the change and the loss are signalled.
  void serverDies() {
    platform->micRestartError = serverGone();
    platform->systemStartError = SystemAudioError{serverGone()};
    platform->microphone->changeConfiguration();
    platform->system->loseStream(SystemAudioError{PlatformError{u"Connection terminated"_s, {}, true}});
  }
  // Clearing both errors lets the next reconnect attempt succeed.
  void serverReturns() {
    platform->micRestartError.reset();
    platform->systemStartError.reset();
  }
};

TEST_F(TakingSourcesUpAgain, AServerThatComesBackIsTakenUpWithOneWarning) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  // Counted before the failure so the test can show that a new system source was made afterwards.
  const int systemSources = platform->systemSourcesMade;
  serverDies();
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_TRUE(warnings.all().isEmpty()) << "a server that restarts is not worth a warning until it is back";
  // With a 20 ms interval, 100 ms leave room for several microphone restart attempts.
  EXPECT_GT(platform->micStarts, 2) << "tried again every interval";
  serverReturns();
  // A single warning, sent only once both sources are back.
  ASSERT_TRUE(test::waitUntil([&] { return !warnings.all().isEmpty(); }, std::chrono::seconds(5)));
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_EQ(warnings.all(), QStringList{u"Audio system restarted — recording continues."_s});
  EXPECT_TRUE(platform->microphone->running);
  ASSERT_NE(platform->system, nullptr);
  EXPECT_GT(platform->systemSourcesMade, systemSources) << "the call audio on a new stream";
  const int startsWhenBack = platform->micStarts;
  test::spinEventLoop(std::chrono::milliseconds(100));
  // Once everything has been taken up again the retry loop ends, so the start count stays the
  // same.
  EXPECT_EQ(platform->micStarts, startsWhenBack) << "no more tries once everything is back";
  EXPECT_TRUE(recorder->isRunning());
  EXPECT_TRUE(stop(*recorder));
}

TEST_F(TakingSourcesUpAgain, AServerThatNeverComesBackEndsTheRecordingAsAFailedWrite) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  QStringList told;
  recorder->onWriteFailed = [&](const QString& reason) { told << reason; };
  ASSERT_TRUE(start(*recorder));
  serverDies();
  // After the 400 ms limit the recording ends through onWriteFailed with this reason rather than
  // through a capture warning.
  ASSERT_TRUE(test::waitUntil([&] { return !told.isEmpty(); }, std::chrono::seconds(5)));
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_EQ(told, QStringList{u"the audio system stopped."_s});
  EXPECT_TRUE(warnings.all().isEmpty());
  EXPECT_TRUE(stop(*recorder));
}

TEST_F(TakingSourcesUpAgain, AMicrophoneUnpluggedIsTakenUpWhenOneReturnsWhileTheCallAudioGoesOn) {
  freezeClock();
  platform->micFormat = processingFormat();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  // The restart fails as if no microphone were present, so the change leaves the recorder with
  // call audio only.
  platform->micRestartError = PlatformError{u"No microphone found"_s};
  platform->microphone->changeConfiguration();
  EXPECT_EQ(warnings.all(), QStringList{u"Microphone disconnected — audio capture may be interrupted."_s});
  // One second of call audio in ten 0.1 s buffers, delivered while the microphone is missing.
  for (int i = 1; i <= 10; ++i) platform->system->deliver(std::vector<float>(1600, 0.25f), at(i * 0.1));
  test::spinEventLoop(std::chrono::milliseconds(100));
  // Retrying during the 100 ms does not repeat the disconnect warning.
  EXPECT_EQ(warnings.all().size(), 1) << "told once, however often it is tried";
  platform->micRestartError.reset();  // a headset is plugged in
  ASSERT_TRUE(test::waitUntil([&] { return warnings.all().size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(warnings.all().last(), u"Microphone changed — recording continues."_s);
  EXPECT_TRUE(platform->microphone->running);
  setTime(1.0);
  ASSERT_TRUE(stop(*recorder));
  // 16000 samples: the full second of call audio is written even though the microphone was
  // missing.
  ASSERT_EQ(platform->memoryWriter->size(), 16000u);
  EXPECT_FLOAT_EQ(platform->memoryWriter->back(), 0.25f) << "the call audio went on without the microphone";
}

// The call audio taken up again after it was lost is told once, as its loss was.
TEST_F(TakingSourcesUpAgain, CallAudioThatComesBackIsToldOnce) {
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  // The stream is lost and reconnection keeps failing, so only the loss warning is given at first.
  platform->systemStartError = SystemAudioError{PlatformError{u"No such entity"_s}};
  platform->system->loseStream(SystemAudioError{PlatformError{u"Connection terminated"_s}});
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_EQ(warnings.all(), QStringList{u"System audio lost — recording microphone only."_s});
  platform->systemStartError.reset();
  // Once starting succeeds again, exactly one more warning arrives, saying the call audio is back.
  ASSERT_TRUE(test::waitUntil([&] { return warnings.all().size() == 2; }, std::chrono::seconds(5)));
  test::spinEventLoop(std::chrono::milliseconds(100));
  EXPECT_EQ(warnings.all(),
            (QStringList{u"System audio lost — recording microphone only."_s, u"System audio is back."_s}));
  EXPECT_TRUE(stop(*recorder));
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// The microphone thread, the system-audio queue, the file queue's writes and
// the main thread's level reads all at once (run under ThreadSanitizer).
TEST_F(AudioCaptureTest, MicrophoneSystemAudioWritesAndLevelReadsRunConcurrently) {
  // Both sources deliver in the processing format, so no converter runs on the microphone thread.
  platform->memoryWriter = std::make_shared<std::vector<float>>();
  platform->micFormat = processingFormat();
  freezeClock();
  auto recorder = makeRecorder(home.file(u"rec"_s));
  ASSERT_TRUE(start(*recorder));
  // The threads use these pointers to the sources made at start.
  test::FakeMicrophone* microphone = platform->microphone;
  test::FakeSystemAudio* system = platform->system;
  std::atomic<bool> done = false;
  std::thread micThread([&] {
    const std::vector<float> mic(1600, 0.25f);
    for (int i = 1; i <= 300; ++i) {
      microphone->deliver({mic.data(), 1600, at(i * 0.1)});
      setTime(i * 0.1);
      // Every tenth delivery pauses for a fifth of the write interval, so file writes run
      // interleaved with delivery instead of all at stop.
      if (i % 10 == 0) std::this_thread::sleep_for(MixPipeline::writeInterval / 5);
    }
    done = true;
  });
  // Delivers 30 s of call audio on a second thread, concurrently with the microphone.
  std::thread systemThread([&] {
    for (int i = 1; i <= 300; ++i) system->deliver(std::vector<float>(1600, 0.5f), at(i * 0.1));
  });
  float level = 0, callLevel = 0;
  // The main thread reads both levels for as long as the microphone thread is delivering.
  while (!done) {
    level = recorder->microphoneLevel();
    callLevel = recorder->callAudioLevel();
  }
  micThread.join();
  systemThread.join();
  ASSERT_TRUE(stop(*recorder));
  // A read may land before the first buffer (-160 dB) or afterwards, at 20·log10(0.25), about
  // -12.04 dB.
  EXPECT_TRUE(level == -160.0f || std::abs(level - 20 * std::log10(0.25f)) < 1e-3f) << level;
  EXPECT_TRUE(callLevel == -160.0f || std::abs(callLevel - 20 * std::log10(0.5f)) < 1e-3f) << callLevel;
  // 300 deliveries × 1600 samples = 480000 samples, thirty seconds at 16000 Hz.
  EXPECT_EQ(platform->memoryWriter->size(), 300u * 1600u) << "thirty seconds";
}

}  // namespace
}  // namespace velto
