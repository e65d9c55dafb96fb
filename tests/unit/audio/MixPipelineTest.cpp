/*
 * Tests of MixPipeline that drive it through PipelineFixture: the test moves a clock held in an
 * atomic tick count, stamps microphone and call-audio buffers with the time their last sample was
 * captured, and reads back what an in-memory writer received on the file queue. closeFile followed
 * by a sync on the file queue is the order every read-back needs, because writes happen on that
 * queue's thread and not on the caller's. The remaining cases check level metering, the silence
 * alert, the capacities the pipeline asks of a converter, the handling of a failing disk, and the
 * helpers makePCMBuffer and deliverSystemAudioBlock.
 */
#include "audio/MixPipeline.h"
#include "audio/PcmBuffer.h"
#include "audio/ProcessingFormat.h"
#include "audio/ffmpeg/SwrConverter.h"

#include "FakeAudioPlatform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

using test::LogCapture;
using Clock = MixPipeline::Clock;

// The logging category that LogCapture filters on, so that a test sees only the pipeline's own
// warnings.
const QString category = u"com.velto.meet.AudioCapture"_s;

// A pipeline writing into memory on a clock the test moves, with no
// converter (input already 16 kHz mono float). The file opens at time 0.
struct PipelineFixture {
  // All test times are counted in seconds after this point, so at(0) is where the file opens.
  const Clock::time_point origin = Clock::time_point(std::chrono::hours(1000));
  // Atomic because the pipeline's clock lambda reads it on the file queue's thread while the test
  // sets it from its own thread.
  std::atomic<Clock::rep> ticks = origin.time_since_epoch().count();
  std::shared_ptr<std::vector<float>> written = std::make_shared<std::vector<float>>();
  // Declared after ticks, so it is destroyed before ticks; the clock lambda captures this and must
  // never outlive the fixture's fields.
  std::shared_ptr<MixPipeline> pipeline = std::make_shared<MixPipeline>(
      std::make_shared<SerialQueue>("com.velto.meet.filewrite"), [this] { return Clock::time_point(Clock::duration(ticks.load())); });

  // `failAfter`: writes fail once this many samples are in (a disk filling up).
  explicit PipelineFixture(std::size_t failAfter = SIZE_MAX) {
    // The memory writer appends into `written`, which the fixture keeps so it can read back what
    // the file queue wrote.
    auto writer = std::make_unique<test::MemoryWriter>(written);
    writer->failAfter = failAfter;
    // Only the second string reaches the write-failure handler; the log line carries the first.
    writer->writeFailure = PlatformError{u"Cannot write the recording file: No space left on device"_s, u"No space left on device"_s};
    // Opened while ticks still equals origin, which is why a file's time 0 is at(0).
    pipeline->openFile(std::move(writer));
  }

  // duration_cast truncates to the steady clock's tick, so at(0.1) is exact only to that
  // resolution.
  Clock::time_point at(double seconds) const {
    return origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  void setTime(double seconds) { ticks = at(seconds).time_since_epoch().count(); }
  // Samples whose last one was captured just before `end` seconds.
  void system(const std::vector<float>& samples, double end) {
    // frameLength equals the sample count because call audio here is already 16 kHz mono.
    PcmBuffer buffer{std::uint32_t(samples.size()), samples, at(end)};
    pipeline->handleSystemBuffer(buffer);
  }
  void mic(const std::vector<float>& samples, double end) {
    // No converter is set, so these samples go in unconverted as processingFormat() audio.
    pipeline->processMicBuffer({samples.data(), std::uint32_t(samples.size()), at(end)}, processingFormat());
  }
  std::vector<float> closeAt(double seconds) {
    // The closing time fixes the file's length: at(0.7) gives 0.7 × 16000 = 11200 samples.
    pipeline->closeFile(at(seconds));
    std::vector<float> copy;
    // sync runs after every write already queued, so the copy sees the finished file.
    pipeline->fileQueue().sync([&] { copy = *written; });
    return copy;
  }
};

// Both sides land where they were captured, summed, and the file holds the
// time recorded: silence where a side had nothing.
TEST(MixPipeline, EachSideLandsWhereItWasCapturedAndTheFileHoldsTheTimeRecorded) {
  PipelineFixture f;
  // The buffer ends at 0.2 s and holds 1600 samples (0.1 s), so it starts at 0.1 s, which is index
  // 1600.
  f.mic(std::vector<float>(1600, 0.25f), 0.2);     // 0.1 s .. 0.2 s
  f.system(std::vector<float>(800, 0.125f), 0.15);  // 0.1 s .. 0.15 s
  f.system(std::vector<float>(800, 0.0625f), 0.2);  // 0.15 s .. 0.2 s
  // The gap from 0.2 s to 0.5 s (indices 3200 to 8000) must come out as zeros, not be closed up.
  f.mic(std::vector<float>(1600, 0.5f), 0.6);      // 0.5 s .. 0.6 s: the microphone missed 0.2 s .. 0.5 s
  const std::vector<float> out = f.closeAt(0.7);

  ASSERT_EQ(out.size(), 11200u) << "0.7 s";
  auto expected = [](std::size_t i) {
    if (i < 1600) return 0.0f;
    if (i < 2400) return 0.25f + 0.125f;
    if (i < 3200) return 0.25f + 0.0625f;
    if (i < 8000) return 0.0f;
    if (i < 9600) return 0.5f;
    return 0.0f;
  };
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], expected(i)) << i;
  // Both sides are counted: 1600 + 800 + 800 + 1600 = 4800.
  EXPECT_EQ(f.pipeline->samplesHeard(), 4800u);
}

// The file queue writes what is due as time passes, half a second behind the
// clock, so a late delivery still finds its place.
TEST(MixPipeline, TheFileGrowsWithTheClockEvenWithoutAudio) {
  PipelineFixture f;
  // No audio has arrived yet; the file queue writes on its own timer up to the clock less half a
  // second.
  f.setTime(2.0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The writes happen asynchronously, so poll for up to 5 s instead of checking at once.
  while (f.pipeline->samplesWritten() < 24000 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(f.pipeline->samplesWritten(), 24000u) << "1.5 s: the clock less the delay";
  // Ends at 1.9 s and holds 1600 samples, so it covers indices 28800 to 30399, all after the 24000
  // already written.
  f.mic(std::vector<float>(1600, 0.5f), 1.9);  // late, but its place is not written yet
  const std::vector<float> out = f.closeAt(2.0);
  ASSERT_EQ(out.size(), 32000u);
  EXPECT_FLOAT_EQ(out[28800], 0.5f);
  EXPECT_FLOAT_EQ(out[30399], 0.5f);
  EXPECT_FLOAT_EQ(out[30400], 0.0f);
}

struct LevelCase {
  const char* name;
  std::vector<float> samples;
  float expectedDb;
};

// Makes gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class Level : public testing::TestWithParam<LevelCase> {};

TEST_P(Level, IsTheRmsInDecibelsOfEachSideAlone) {
  PipelineFixture f;
  // Loud call audio goes in first, to show it does not raise the microphone's level.
  f.system(std::vector<float>(1000, 1.0f), 0.1);
  f.mic(GetParam().samples, 0.1);
  EXPECT_NEAR(f.pipeline->microphoneLevel(), GetParam().expectedDb, 1e-3);
  EXPECT_FLOAT_EQ(f.pipeline->callAudioLevel(), 0.0f);
  // The new call-audio buffer replaces the earlier 0 dB reading with this buffer's level.
  f.system(GetParam().samples, 0.2);
  EXPECT_NEAR(f.pipeline->callAudioLevel(), GetParam().expectedDb, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Level,
                         testing::Values(LevelCase{"silence", std::vector<float>(1365, 0.0f), -200.0f},
                                         LevelCase{"fullScale", std::vector<float>(1365, 1.0f), 0.0f},
                                         LevelCase{"minusOne", std::vector<float>(1365, -1.0f), 0.0f},
                                         LevelCase{"half", std::vector<float>(100, 0.5f), -6.0206f}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MixPipeline, LevelsStartAtMinus160AndEmptyBuffersChangeNothing) {
  PipelineFixture f;
  EXPECT_FLOAT_EQ(f.pipeline->microphoneLevel(), -160.0f);
  EXPECT_FLOAT_EQ(f.pipeline->callAudioLevel(), -160.0f);
  f.mic({}, 0.1);
  f.system({}, 0.1);
  // Empty buffers leave both meters and the sample count as they were.
  EXPECT_FLOAT_EQ(f.pipeline->microphoneLevel(), -160.0f);
  EXPECT_FLOAT_EQ(f.pipeline->callAudioLevel(), -160.0f);
  EXPECT_EQ(f.pipeline->samplesHeard(), 0u);
}

// A muted microphone is told once, from the audio thread that noticed it.
TEST(MixPipeline, TwentySecondsOfASilentMicrophoneAlertOnce) {
  PipelineFixture f;
  std::vector<SilenceWatch::Alert> alerts;  // the test delivers on this thread
  // The handler runs on the thread that delivers the microphone buffer, which is this one, so the
  // vector needs no lock.
  f.pipeline->setSilenceHandler([&](SilenceWatch::Alert alert) { alerts.push_back(alert); });
  const std::vector<float> silence(1600, 0.0f);
  // 250 buffers of 0.1 s make 25 s of silence, past the 20 s mark, yet only one alert is expected.
  for (int i = 1; i <= 250; ++i) f.mic(silence, i * 0.1);
  EXPECT_EQ(alerts, std::vector<SilenceWatch::Alert>{SilenceWatch::Alert::microphoneSilent});
}

// Records what the pipeline asks of the converter and answers as told.
struct ScriptedConverter final : AudioConverter {
  std::vector<std::uint32_t>* capacities;
  std::expected<std::uint32_t, PlatformError> answer;
  ScriptedConverter(std::vector<std::uint32_t>* asked, std::expected<std::uint32_t, PlatformError> reply)
      : capacities(asked), answer(std::move(reply)) {}
  // Records every capacity asked for, then fills and reports min(answer, capacity) samples, or
  // passes the error through.
  std::expected<std::uint32_t, PlatformError> convert(const MicBuffer&, float* out, std::uint32_t capacity) override {
    capacities->push_back(capacity);
    if (answer) std::fill(out, out + std::min(*answer, capacity), 0.1f);
    return answer ? std::expected<std::uint32_t, PlatformError>(std::min(*answer, capacity)) : answer;
  }
};

TEST(MixPipeline, AsksTheConverterForTheTruncatedCapacity) {
  PipelineFixture f;
  std::vector<std::uint32_t> asked;
  // An answer of 100000 exceeds every capacity, so each call returns exactly the capacity it was
  // given.
  f.pipeline->setConverter(std::make_unique<ScriptedConverter>(&asked, 100000u));
  const std::vector<float> input(4096 * 2, 0.0f);
  const AudioFormat format{48000, 2, SampleFormat::float32};
  f.pipeline->processMicBuffer({input.data(), 4096}, format);
  f.pipeline->processMicBuffer({input.data(), 4096}, {44100, 2, SampleFormat::float32});
  f.pipeline->processMicBuffer({input.data(), 2}, format);  // capacity 0: dropped before converting
  // 4096 × 16000 / 48000 = 1365.33 truncates to 1365, and 4096 × 16000 / 44100 = 1486.08 truncates
  // to 1486; 2 frames at 48 kHz give 0.67, which truncates to 0, so the converter is never asked.
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1365, 1486}));
  EXPECT_EQ(f.pipeline->samplesHeard(), 1365u + 1486u);
}

TEST(MixPipeline, DropsBuffersTheConverterFailsOnOrReturnsNothingFor) {
  struct Case {
    std::expected<std::uint32_t, PlatformError> answer;
    QString expectedLog;
  };
  const Case cases[] = {
      {std::unexpected(PlatformError{u"Invalid argument"_s}), u"Mic format conversion error: Invalid argument"_s},
      {std::unexpected(PlatformError{}), u"Mic format conversion error: unknown"_s},
      {0u, QString()},
  };
  for (const Case& c : cases) {
    // A fresh capture and fixture for each case, so logs and counts do not carry over between
    // cases.
    LogCapture logs;
    PipelineFixture f;
    std::vector<std::uint32_t> asked;
    f.pipeline->setConverter(std::make_unique<ScriptedConverter>(&asked, c.answer));
    const std::vector<float> input(4096, 0.0f);
    f.pipeline->processMicBuffer({input.data(), 4096}, {48000, 1, SampleFormat::float32});
    EXPECT_EQ(f.pipeline->samplesHeard(), 0u);
    EXPECT_FLOAT_EQ(f.pipeline->microphoneLevel(), -160.0f);
    if (c.expectedLog.isEmpty())
      EXPECT_TRUE(logs.messages(category).isEmpty()) << logs.dump().toStdString();
    else
      EXPECT_TRUE(logs.contains(QtWarningMsg, category, c.expectedLog)) << logs.dump().toStdString();
  }
}

// A file write that failed (a full disk) fails again, so the first failure
// ends the writing: it is told once, with the system's reason, and a disk that
// has room again later does not get a file with a hole in it.
TEST(MixPipeline, TheFirstFailedWriteEndsTheWritingAndIsToldOnce) {
  LogCapture logs;
  // 8000 samples is 0.5 s at 16 kHz.
  PipelineFixture f(8000);  // the disk is full after half a second
  // Atomic because the handler increments it on the file queue's thread while the test polls it.
  std::atomic<int> told = 0;
  QString reason;  // on the file queue
  f.pipeline->setWriteFailureHandler([&](const QString& why) {
    reason = why;
    ++told;
  });
  auto waitUntil = [](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  f.setTime(1.0);
  // At 1.0 s the writes due reach 0.5 s, exactly the 8000 samples the disk has room for.
  ASSERT_TRUE(waitUntil([&] { return f.pipeline->samplesWritten() == 8000; }));
  // At 3.0 s the next write fails, which fires the handler.
  f.setTime(3.0);
  ASSERT_TRUE(waitUntil([&] { return told > 0; }));
  f.setTime(5.0);
  // Three more timer intervals at a later time show that no further write, success or failure, is
  // attempted.
  std::this_thread::sleep_for(MixPipeline::writeInterval * 3);
  EXPECT_EQ(f.closeAt(5.0).size(), 8000u) << "nothing after the failure";
  EXPECT_EQ(f.pipeline->samplesWritten(), 8000u);
  EXPECT_EQ(told, 1);
  // reason was set on the file queue, so it is read there.
  f.pipeline->fileQueue().sync([&] { EXPECT_EQ(reason, u"No space left on device"_s); });
  EXPECT_EQ(logs.messages(category),
            QStringList{u"Mixed audio write error: Cannot write the recording file: No space left on device"_s});
}

TEST(MixPipeline, AfterCloseAudioIsMeteredButNothingIsWritten) {
  PipelineFixture f;
  // 1600 samples of 0.1 before the close: these are written and counted.
  f.mic(std::vector<float>(1600, 0.1f), 0.1);
  const std::size_t size = f.closeAt(0.1).size();
  f.mic(std::vector<float>(1600, 0.5f), 0.2);
  f.system(std::vector<float>(1600, 0.5f), 0.2);
  // Metering continues after the close: the meter reads 20·log10(0.5) from the second buffer.
  EXPECT_NEAR(f.pipeline->microphoneLevel(), 20 * std::log10(0.5f), 1e-3);
  // The post-close buffers are not counted, so the count stays at the 1600 from before the close.
  EXPECT_EQ(f.pipeline->samplesHeard(), 1600u);
  f.pipeline->fileQueue().sync([&] { EXPECT_EQ(f.written->size(), size); });
}

TEST(MixPipeline, ATimerTickAfterThePipelineIsGoneDoesNothing) {
  // The queue is shared and outlives the pipeline, so its timer work can still run after the
  // pipeline is gone.
  auto queue = std::make_shared<SerialQueue>("com.velto.meet.filewrite");
  auto written = std::make_shared<std::vector<float>>();
  {
    auto pipeline = std::make_shared<MixPipeline>(queue);
    pipeline->openFile(std::make_unique<test::MemoryWriter>(written));
  }
  std::this_thread::sleep_for(MixPipeline::writeInterval * 3);
  // Drains the queue so any pending tick has run before the check.
  queue->sync([] {});
  EXPECT_TRUE(written->empty());
}

// Microphone buffers of a whole number of 16 kHz samples (4095 frames at
// 48 kHz, 3969 at 44.1 kHz) convert without a remainder, so the microphone
// keeps time with its clock; 4096 frames would leave a third of a sample
// behind in the resampler with every buffer.
TEST(MixPipeline, WholeSampleBuffersConvertWithoutARemainder) {
  struct Case {
    double rate;
    std::uint32_t expectedFrames, samplesPerBuffer;
  };
  for (const Case c : {Case{48000, 4095, 1365}, Case{44100, 3969, 1440}, Case{16000, 4096, 4096}}) {
    // 4095 × 16000 / 48000 = 1365 and 3969 × 16000 / 44100 = 1440 are whole numbers of samples; at
    // 16 kHz every length is whole, so 4096 stays.
    EXPECT_EQ(exactlyConvertibleFrames(4096, c.rate), c.expectedFrames) << c.rate;
    PipelineFixture f;
    const AudioFormat format{c.rate, 2, SampleFormat::float32};
    f.pipeline->setConverter(SwrConverter::make(format, processingFormat()));
    const std::vector<float> frames(std::size_t(c.expectedFrames) * 2, 0.1f);
    for (int i = 0; i < 100; ++i) f.pipeline->processMicBuffer({frames.data(), c.expectedFrames}, format);
    // The resampler holds back its filter's few samples once, not a fraction per buffer.
    EXPECT_NEAR(double(f.pipeline->samplesHeard()), 100.0 * c.samplesPerBuffer, 32) << c.rate;
  }
  // A rate of 0 leaves the frame count unchanged, and 1 frame at 48 kHz rises to 3, the smallest
  // count that makes a whole sample.
  EXPECT_EQ(exactlyConvertibleFrames(4096, 0), 4096u);
  EXPECT_EQ(exactlyConvertibleFrames(1, 48000), 3u);
}

// Odd input formats through the real converter: never a crash, and every
// format the converter accepts comes out at 16 kHz.
struct FormatCase {
  const char* name;
  AudioFormat format;
  bool convertible;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class OddFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(OddFormats, NeverCrashAndComeOutAt16kHz) {
  const FormatCase& c = GetParam();
  PipelineFixture f;
  auto converter = SwrConverter::make(c.format, processingFormat());
  // Zero channels or a zero rate make SwrConverter::make return null, which is then installed as
  // the converter.
  EXPECT_EQ(converter != nullptr, c.convertible);
  f.pipeline->setConverter(std::move(converter));
  const std::size_t frames = 4096;
  // At least one byte per frame, so the buffer is never empty even for zero channels.
  std::vector<unsigned char> bytes(frames * std::size_t(std::max(1, c.format.bytesPerFrame())), 0);
  for (int i = 0; i < 20; ++i) f.pipeline->processMicBuffer({bytes.data(), std::uint32_t(frames)}, c.format);
  // Buffers with zero frames and with null data must both pass through without effect.
  f.pipeline->processMicBuffer({bytes.data(), 0}, c.format);
  f.pipeline->processMicBuffer({nullptr, 4096}, c.format);
  const std::size_t written = f.pipeline->samplesHeard();
  if (c.convertible) {
    // 20 buffers × 4096 frames resampled to 16 kHz; up to 10% may stay in the resampler, and never
    // more than the exact amount comes out.
    const double expected = 20.0 * frames * 16000.0 / c.format.sampleRate;
    EXPECT_GT(double(written), expected * 0.9);
    EXPECT_LE(double(written), expected);
  } else {
    EXPECT_EQ(written, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pipeline, OddFormats,
    testing::Values(FormatCase{"zeroChannels", {48000, 0, SampleFormat::float32}, false},
                    FormatCase{"zeroHertz", {0, 2, SampleFormat::float32}, false},
                    FormatCase{"zeroHertzS16", {0, 1, SampleFormat::s16}, false},
                    FormatCase{"eightChannels", {48000, 8, SampleFormat::float32}, true},
                    FormatCase{"rate192k", {192000, 2, SampleFormat::s32}, true},
                    FormatCase{"s16", {44100, 2, SampleFormat::s16}, true},
                    FormatCase{"s32", {48000, 1, SampleFormat::s32}, true},
                    FormatCase{"double", {22050, 1, SampleFormat::float64}, true},
                    FormatCase{"float8k", {8000, 1, SampleFormat::float32}, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(MixPipeline, ConvertsA48kHzStereoToneToThe16kHzMonoTone) {
  PipelineFixture f;
  const AudioFormat format{48000, 2, SampleFormat::float32};
  f.pipeline->setConverter(SwrConverter::make(format, processingFormat()));
  // 4095-frame buffers each convert to a whole 1365 samples, each stamped with its end time; 12
  // buffers run to about 1.024 s, past the close at 1.0 s.
  for (std::size_t start = 0; start < 48000; start += 4095) {
    const std::vector<float> frames = test::sineFrames(440, 48000, 2, 4095, start);
    f.pipeline->processMicBuffer({frames.data(), 4095, f.at(double(start + 4095) / 48000)}, format);
  }
  const std::vector<float> out = f.closeAt(1.0);
  ASSERT_GT(out.size(), 15000u);
  // Away from the resampler's start-up, the RMS of a 0.5 sine.
  const float rmsDb = MixPipeline::level(std::span(out).subspan(2000, 8000));
  EXPECT_NEAR(rmsDb, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2);
  EXPECT_NEAR(f.pipeline->microphoneLevel(), rmsDb, 0.5);
}

TEST(MakePCMBuffer, CopiesTheFirstChannelAsFarAsTheBlockCoversIt) {
  const AudioFormat stereo{16000, 2, SampleFormat::float32};
  const std::vector<float> block{1, 2, 3, 4, 5};  // two and a half frames
  // Five floats are 2.5 stereo frames; the first channel of frames 0, 1 and 2 is 1, 3 and 5, and
  // frame 3 is filled with 0.
  auto buffer = makePCMBuffer(block.data(), block.size() * sizeof(float), 4, stereo);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->frameLength, 4u);
  EXPECT_EQ(buffer->samples, (std::vector<float>{1, 3, 5, 0}));

  // Three whole floats plus two bytes: the partial fourth sample is dropped and samples 3 and 4
  // are zero.
  auto mono = makePCMBuffer(block.data(), 3 * sizeof(float) + 2, 5, processingFormat());  // a torn last sample
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->samples, (std::vector<float>{1, 2, 3, 0, 0}));

  auto empty = makePCMBuffer(block.data(), 0, 0, processingFormat());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frameLength, 0u);
  // Null data and zero channels give distinct errors rather than a buffer.
  EXPECT_EQ(makePCMBuffer(nullptr, 16, 4, processingFormat()).error(), PcmBufferError::noData);
  EXPECT_EQ(makePCMBuffer(block.data(), 20, 4, {16000, 0, SampleFormat::float32}).error(),
            PcmBufferError::noFloatFormat);
}

TEST(DeliverSystemAudioBlock, HandsOnGoodBlocksAndLogsBadOnes) {
  LogCapture logs;
  std::vector<PcmBuffer> received;
  const auto handler = [&](const PcmBuffer& buffer) { received.push_back(buffer); };
  const std::vector<float> block{0.1f, 0.2f};
  // 8 bytes are two mono floats, a complete block, so it is handed on.
  deliverSystemAudioBlock(block.data(), 8, 2, processingFormat(), handler);
  // A null block is logged under the system-audio category and never reaches the handler.
  deliverSystemAudioBlock(nullptr, 0, 2, processingFormat(), handler);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].samples, block);
  EXPECT_EQ(logs.messages(u"com.velto.meet.SystemAudio"_s), QStringList{u"A system-audio block could not be converted"_s});
}

}  // namespace
}  // namespace velto
