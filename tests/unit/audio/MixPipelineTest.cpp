#include "audio/MixPipeline.h"
#include "audio/PcmBuffer.h"
#include "audio/SwrConverter.h"

#include "FakeAudioPlatform.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

using test::LogCapture;

const QString category = u"com.velto.meet.AudioCapture"_s;

// A pipeline writing into memory, with no converter (input already 16 kHz mono float).
struct PipelineFixture {
  std::shared_ptr<std::vector<float>> written = std::make_shared<std::vector<float>>();
  std::shared_ptr<MixPipeline> pipeline =
      std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"));

  PipelineFixture() { pipeline->openFile(std::make_unique<test::MemoryWriter>(written)); }

  void system(const std::vector<float>& samples) {
    PcmBuffer buffer{std::uint32_t(samples.size()), {samples}};
    pipeline->handleSystemBuffer(buffer);
  }
  void mic(const std::vector<float>& samples) {
    pipeline->processMicBuffer({samples.data(), std::uint32_t(samples.size())}, processingFormat());
  }
  std::vector<float> writtenSoFar() {
    std::vector<float> copy;
    pipeline->fileQueue().sync([&] { copy = *written; });
    return copy;
  }
};

std::vector<float> counting(std::size_t count, float scale) {
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = float(i) * scale;
  return values;
}

struct MixCase {
  const char* name;
  std::size_t systemSamples;
  std::size_t micSamples;
  std::size_t expectedSums;
  std::size_t expectedLeft;
};

void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

class MixAndWrite : public testing::TestWithParam<MixCase> {};

TEST_P(MixAndWrite, SumsAsFarAsSystemAudioReachesAndConsumesTheOldestFirst) {
  const MixCase& c = GetParam();
  PipelineFixture f;
  const std::vector<float> system = counting(c.systemSamples, 1e-5f);
  const std::vector<float> mic(c.micSamples, 0.25f);
  if (!system.empty()) f.system(system);
  f.mic(mic);

  const std::vector<float> out = f.writtenSoFar();
  ASSERT_EQ(out.size(), c.micSamples) << "exactly one file sample per microphone sample";
  for (std::size_t i = 0; i < c.expectedSums; ++i) ASSERT_FLOAT_EQ(out[i], 0.25f + system[i]) << i;
  for (std::size_t i = c.expectedSums; i < out.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.25f) << i;
  EXPECT_EQ(f.pipeline->systemBufferSize(), c.expectedLeft);

  if (c.expectedLeft > 0) {  // the next buffer continues where this one stopped
    f.mic(std::vector<float>(1, 0.0f));
    EXPECT_FLOAT_EQ(f.writtenSoFar().back(), system[c.expectedSums]);
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, MixAndWrite,
                         testing::Values(MixCase{"emptySystemBuffer", 0, 1365, 0, 0},
                                         MixCase{"fewerSystemThanMic", 1000, 1365, 1000, 0},
                                         MixCase{"moreSystemThanMic", 5000, 1365, 1365, 3635},
                                         MixCase{"equal", 1365, 1365, 1365, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MixPipeline, SumIsPlainWithoutClipping) {
  PipelineFixture f;
  f.system({0.5f, -0.9f});
  f.mic({0.8f, -0.9f});
  const std::vector<float> out = f.writtenSoFar();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0], 1.3f);
  EXPECT_FLOAT_EQ(out[1], -1.8f);
}

struct OverflowCase {
  const char* name;
  std::vector<std::size_t> appends;
  std::size_t expectedSize;
  std::size_t expectedDropped;  // 0: no overflow line
};

void PrintTo(const OverflowCase& c, std::ostream* out) { *out << c.name; }

class SystemBufferBound : public testing::TestWithParam<OverflowCase> {};

TEST_P(SystemBufferBound, KeepsTheNewest32000AndLogsWhatWasDropped) {
  const OverflowCase& c = GetParam();
  LogCapture logs;
  PipelineFixture f;
  std::size_t total = 0;
  for (std::size_t count : c.appends) {
    std::vector<float> chunk(count);
    std::iota(chunk.begin(), chunk.end(), float(total));
    f.system(chunk);
    total += count;
  }
  EXPECT_EQ(f.pipeline->systemBufferSize(), c.expectedSize);
  const QString line = u"System buffer overflow: dropped %1 oldest samples"_s.arg(c.expectedDropped);
  if (c.expectedDropped > 0) {
    EXPECT_TRUE(logs.contains(QtDebugMsg, category, line)) << logs.dump().toStdString();
    // The oldest went: the first sample left is the first one not dropped.
    f.mic({0.0f});
    EXPECT_FLOAT_EQ(f.writtenSoFar().front(), float(c.expectedDropped));
  } else {
    EXPECT_TRUE(logs.messages(category).isEmpty()) << logs.dump().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Pipeline, SystemBufferBound,
                         testing::Values(OverflowCase{"to40000", {30000, 10000}, 32000, 8000},
                                         OverflowCase{"oneAppendOf40000", {40000}, 32000, 8000},
                                         OverflowCase{"toExactly32000", {16000, 16000}, 32000, 0}),
                         [](const auto& param) { return std::string(param.param.name); });

struct LevelCase {
  const char* name;
  std::vector<float> samples;
  float expectedDb;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class Level : public testing::TestWithParam<LevelCase> {};

TEST_P(Level, IsTheRmsInDecibelsOfTheMicrophoneAlone) {
  PipelineFixture f;
  f.system(std::vector<float>(1000, 1.0f));  // never metered
  f.mic(GetParam().samples);
  EXPECT_NEAR(f.pipeline->currentLevel(), GetParam().expectedDb, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Pipeline, Level,
                         testing::Values(LevelCase{"silence", std::vector<float>(1365, 0.0f), -200.0f},
                                         LevelCase{"fullScale", std::vector<float>(1365, 1.0f), 0.0f},
                                         LevelCase{"minusOne", std::vector<float>(1365, -1.0f), 0.0f},
                                         LevelCase{"half", std::vector<float>(100, 0.5f), -6.0206f}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(MixPipeline, LevelStartsAtMinus160AndEmptyBuffersChangeNothing) {
  PipelineFixture f;
  EXPECT_FLOAT_EQ(f.pipeline->currentLevel(), -160.0f);
  f.mic({});
  f.system({});
  EXPECT_FLOAT_EQ(f.pipeline->currentLevel(), -160.0f);
  EXPECT_TRUE(f.writtenSoFar().empty());
}

// Records what the pipeline asks of the converter and answers as told.
struct ScriptedConverter final : AudioConverter {
  std::vector<std::uint32_t>* capacities;
  std::expected<std::uint32_t, PlatformError> answer;
  ScriptedConverter(std::vector<std::uint32_t>* asked, std::expected<std::uint32_t, PlatformError> reply)
      : capacities(asked), answer(std::move(reply)) {}
  std::expected<std::uint32_t, PlatformError> convert(const MicBuffer&, float* out, std::uint32_t capacity) override {
    capacities->push_back(capacity);
    if (answer) std::fill(out, out + std::min(*answer, capacity), 0.1f);
    return answer ? std::expected<std::uint32_t, PlatformError>(std::min(*answer, capacity)) : answer;
  }
};

TEST(MixPipeline, AsksTheConverterForTheTruncatedCapacity) {
  PipelineFixture f;
  std::vector<std::uint32_t> asked;
  f.pipeline->setConverter(std::make_unique<ScriptedConverter>(&asked, 100000u));
  const std::vector<float> input(4096 * 2, 0.0f);
  const AudioFormat format{48000, 2, SampleFormat::float32};
  f.pipeline->processMicBuffer({input.data(), 4096}, format);
  f.pipeline->processMicBuffer({input.data(), 4096}, {44100, 2, SampleFormat::float32});
  f.pipeline->processMicBuffer({input.data(), 2}, format);  // capacity 0: dropped before converting
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1365, 1486}));
  EXPECT_EQ(f.writtenSoFar().size(), 1365u + 1486u);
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
    LogCapture logs;
    PipelineFixture f;
    std::vector<std::uint32_t> asked;
    f.pipeline->setConverter(std::make_unique<ScriptedConverter>(&asked, c.answer));
    const std::vector<float> input(4096, 0.0f);
    f.pipeline->processMicBuffer({input.data(), 4096}, {48000, 1, SampleFormat::float32});
    EXPECT_TRUE(f.writtenSoFar().empty());
    EXPECT_FLOAT_EQ(f.pipeline->currentLevel(), -160.0f);
    if (c.expectedLog.isEmpty())
      EXPECT_TRUE(logs.messages(category).isEmpty()) << logs.dump().toStdString();
    else
      EXPECT_TRUE(logs.contains(QtCriticalMsg, category, c.expectedLog)) << logs.dump().toStdString();
  }
}

// A file write that failed (a full disk) fails again, so the first failure
// ends the writing: it is told once, with the system's reason, and a disk that
// has room again later does not get a file with a hole in it.
TEST(MixPipeline, TheFirstFailedWriteEndsTheWritingAndIsToldOnce) {
  LogCapture logs;
  auto written = std::make_shared<std::vector<float>>();
  auto writer = std::make_unique<test::MemoryWriter>(written);
  test::MemoryWriter* raw = writer.get();
  auto pipeline = std::make_shared<MixPipeline>(std::make_shared<SerialQueue>("com.velto.meet.filewrite"));
  QStringList told;  // on the file queue
  pipeline->setWriteFailureHandler([&](const QString& reason) { told << reason; });
  pipeline->openFile(std::move(writer));
  const std::vector<float> first(100, 0.1f), second(50, 0.2f), third(25, 0.3f);
  pipeline->processMicBuffer({first.data(), 100}, processingFormat());
  pipeline->fileQueue().sync([&] {
    raw->failure = PlatformError{u"Cannot write the recording file: No space left on device"_s, u"No space left on device"_s};
  });
  pipeline->processMicBuffer({second.data(), 50}, processingFormat());
  pipeline->processMicBuffer({second.data(), 50}, processingFormat());
  pipeline->fileQueue().sync([&] { raw->failure.reset(); });
  pipeline->processMicBuffer({third.data(), 25}, processingFormat());
  std::size_t size = 0;
  pipeline->fileQueue().sync([&] { size = written->size(); });
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(pipeline->samplesWritten(), 100u);
  pipeline->fileQueue().sync([&] { EXPECT_EQ(told, QStringList{u"No space left on device"_s}); });
  EXPECT_EQ(logs.messages(category),
            QStringList{u"Mixed audio write error: Cannot write the recording file: No space left on device"_s});
}

TEST(MixPipeline, AfterCloseLateSystemAudioIsBufferedButNothingIsWritten) {
  PipelineFixture f;
  f.system(std::vector<float>(300, 0.5f));
  f.mic(std::vector<float>(100, 0.1f));
  f.pipeline->closeFile();
  EXPECT_EQ(f.pipeline->systemBufferSize(), 0u) << "unconsumed system samples are discarded at close";
  f.system(std::vector<float>(200, 0.5f));
  f.mic(std::vector<float>(100, 0.1f));
  EXPECT_EQ(f.pipeline->systemBufferSize(), 200u);
  EXPECT_EQ(f.writtenSoFar().size(), 100u);
}

TEST(MixPipeline, QueuedBlocksDoNothingOnceThePipelineIsGone) {
  auto queue = std::make_shared<SerialQueue>("com.velto.meet.filewrite");
  auto written = std::make_shared<std::vector<float>>();
  std::atomic<bool> release = false;
  {
    auto pipeline = std::make_shared<MixPipeline>(queue);
    pipeline->openFile(std::make_unique<test::MemoryWriter>(written));
    // Hold the queue up so the mix block is still waiting when the pipeline goes.
    queue->async([&] {
      while (!release) std::this_thread::yield();
    });
    const std::vector<float> samples(10, 0.1f);
    pipeline->processMicBuffer({samples.data(), 10}, processingFormat());
    pipeline.reset();
    release = true;
  }
  queue->sync([] {});
  EXPECT_TRUE(written->empty());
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
  EXPECT_EQ(converter != nullptr, c.convertible);
  f.pipeline->setConverter(std::move(converter));
  const std::size_t frames = 4096;
  std::vector<unsigned char> bytes(frames * std::size_t(std::max(1, c.format.bytesPerFrame())), 0);
  for (int i = 0; i < 20; ++i) f.pipeline->processMicBuffer({bytes.data(), std::uint32_t(frames)}, c.format);
  f.pipeline->processMicBuffer({bytes.data(), 0}, c.format);
  f.pipeline->processMicBuffer({nullptr, 4096}, c.format);
  const std::size_t written = f.writtenSoFar().size();
  if (c.convertible) {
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
  for (std::size_t start = 0; start < 48000; start += 4096) {
    const std::vector<float> frames = test::sineFrames(440, 48000, 2, 4096, start);
    f.pipeline->processMicBuffer({frames.data(), 4096}, format);
  }
  const std::vector<float> out = f.writtenSoFar();
  ASSERT_GT(out.size(), 15000u);
  // Away from the resampler's start-up, the RMS of a 0.5 sine.
  const float rmsDb = MixPipeline::level(std::span(out).subspan(2000, 8000));
  EXPECT_NEAR(rmsDb, 20 * std::log10(0.5 / std::sqrt(2.0)), 0.2);
  EXPECT_NEAR(f.pipeline->currentLevel(), rmsDb, 0.5);
}

TEST(MakePCMBuffer, CopiesOnlyWhatTheBlockCoversAndDeinterleaves) {
  const AudioFormat stereo{16000, 2, SampleFormat::float32};
  const std::vector<float> block{1, 2, 3, 4, 5};  // two and a half frames
  auto buffer = makePCMBuffer(block.data(), block.size() * sizeof(float), 4, stereo);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->frameLength, 4u);
  EXPECT_EQ(buffer->channels[0], (std::vector<float>{1, 3, 5, 0}));
  EXPECT_EQ(buffer->channels[1], (std::vector<float>{2, 4, 0, 0}));

  auto mono = makePCMBuffer(block.data(), 3 * sizeof(float) + 2, 5, processingFormat());  // a torn last sample
  ASSERT_TRUE(mono);
  EXPECT_EQ(mono->channels[0], (std::vector<float>{1, 2, 3, 0, 0}));

  auto empty = makePCMBuffer(block.data(), 0, 0, processingFormat());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frameLength, 0u);
  EXPECT_EQ(makePCMBuffer(nullptr, 16, 4, processingFormat()).error(), PcmBufferError::noData);
  EXPECT_EQ(makePCMBuffer(block.data(), 20, 4, {16000, 0, SampleFormat::float32}).error(),
            PcmBufferError::noFloatFormat);
}

TEST(DeliverSystemAudioBlock, HandsOnGoodBlocksAndLogsBadOnes) {
  LogCapture logs;
  std::vector<PcmBuffer> received;
  const auto handler = [&](const PcmBuffer& buffer) { received.push_back(buffer); };
  const std::vector<float> block{0.1f, 0.2f};
  deliverSystemAudioBlock(block.data(), 8, 2, processingFormat(), handler);
  deliverSystemAudioBlock(nullptr, 0, 2, processingFormat(), handler);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].channels[0], block);
  EXPECT_EQ(logs.messages(u"com.velto.meet.SystemAudio"_s), QStringList{u"Failed to convert CMSampleBuffer to PCMBuffer"_s});
}

}  // namespace
}  // namespace velto
