#include "audio/ffmpeg/AacFileWriter.h"
#include "audio/AudioCapture.h"

#include "AudioTestSupport.h"
#include "DecodedAudio.h"
#include "FakeAudioPlatform.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

using test::waitFor;

// Ten seconds of a 48 kHz stereo 440 Hz microphone and 1000 Hz system audio,
// through the real converter and the real AAC writer, decoded by FFmpeg.
TEST(RecordedFile, HoldsBothTonesAsMono16kHzAacOfTheRightLength) {
  test::TemporaryHome home;
  auto platform = std::make_shared<test::FakeAudioPlatform>();
  platform->setTime(0);
  AudioCapture recorder(platform, home.file(u"rec"_s));
  const auto started = waitFor<std::expected<QString, RecorderError>>([&](auto done) { recorder.start(done); });
  ASSERT_TRUE(started && *started);

  const std::size_t totalFrames = 10 * 48000;
  std::size_t systemDelivered = 0;
  for (std::size_t at = 0; at < totalFrames; at += 4095) {
    const std::size_t frames = std::min<std::size_t>(4095, totalFrames - at);
    // System audio keeps pace with the microphone (16 kHz against 48 kHz).
    const std::size_t systemDue = (at + frames) / 3;
    platform->system->deliver(test::sineFrames(1000, 16000, 1, systemDue - systemDelivered, systemDelivered, 0.3f),
                              platform->at(double(systemDue) / 16000));
    systemDelivered = systemDue;
    const std::vector<float> mic = test::sineFrames(440, 48000, 2, frames, at, 0.5f);
    platform->microphone->deliver({mic.data(), std::uint32_t(frames), platform->at(double(at + frames) / 48000)});
    // Every second of audio, the clock moves on and the file catches up.
    if ((at / 4095) % 12 == 11) {
      const double now = double(at + frames) / 48000;
      platform->setTime(now);
      ASSERT_TRUE(test::waitUntil([&] { return double(recorder.samplesWritten()) >= (now - 0.5) * 16000 - 1; },
                                  std::chrono::seconds(5)));
    }
  }
  platform->setTime(10);
  const auto stopped = waitFor<std::expected<void, RecorderError>>([&](auto done) { recorder.stop(done); });
  ASSERT_TRUE(stopped && *stopped);

  const auto decoded = test::decodeAudioFile(**started);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();
  EXPECT_EQ(decoded->codec, u"aac"_s);
  EXPECT_TRUE(decoded->container.contains(u"mp4"_s)) << decoded->container.toStdString();
  EXPECT_EQ(decoded->sampleRate, 16000);
  EXPECT_EQ(decoded->channels, 1);
  EXPECT_NEAR(decoded->seconds(), 10.0, 0.15);

  const std::span<const float> middle = std::span(decoded->samples).subspan(16000, 8 * 16000);
  const double mic = test::toneMagnitude(middle, 16000, 440);
  const double system = test::toneMagnitude(middle, 16000, 1000);
  const double elsewhere = test::toneMagnitude(middle, 16000, 700);
  EXPECT_NEAR(mic, 0.25, 0.03);
  EXPECT_NEAR(system, 0.15, 0.03);
  EXPECT_LT(elsewhere, 0.01);
}

// What the encoder accepts in odd pieces comes out sample for sample.
TEST(AacFileWriter, EncodesAnyChunkingAndFinishesAShortLastFrame) {
  test::TemporaryHome home;
  const QString path = home.file(u"chunks.m4a"_s);
  std::size_t total = 0;
  {
    auto writer = AacFileWriter::create(path);
    ASSERT_TRUE(writer) << writer.error().description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)) << "the file exists as soon as it is created";
    const std::vector<float> tone = test::sineFrames(440, 16000, 1, 41000);
    for (std::size_t chunk : {1u, 0u, 1023u, 1024u, 1025u, 5000u, 7u, 31927u}) {
      ASSERT_TRUE((*writer)->write(std::span(tone).subspan(total, chunk)));
      total += chunk;
    }
    ASSERT_TRUE((*writer)->finish());
    EXPECT_FALSE((*writer)->write(std::span(tone).first(10))) << "nothing after finish";
  }
  const auto decoded = test::decodeAudioFile(path);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();
  // Decoders keep the encoder's 1024 priming samples and the last frame's
  // padding of a fragmented file: up to two frames more, never fewer.
  EXPECT_GE(decoded->samples.size(), total);
  EXPECT_LE(decoded->samples.size(), total + 2048);
  EXPECT_NEAR(test::toneMagnitude(std::span(decoded->samples).subspan(4000, 30000), 16000, 440), 0.25, 0.03);
}

TEST(AacFileWriter, CreateFailsWithAClearErrorWhenTheFileCannotBeMade) {
  auto writer = AacFileWriter::create(u"/nonexistent-dir/x.m4a"_s);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().description(), u"Cannot create the recording file: No such file or directory"_s);
}

}  // namespace
}  // namespace velto

namespace velto {
namespace {

// Quitting the program mid-recording releases the recorder without stop():
// the file must still be finished and whole.
TEST(RecordedFile, ReleasingARunningRecorderFinishesTheFile) {
  test::TemporaryHome home;
  auto platform = std::make_shared<test::FakeAudioPlatform>();
  platform->setTime(0);
  QString path;
  {
    AudioCapture recorder(platform, home.file(u"rec"_s));
    const auto started = waitFor<std::expected<QString, RecorderError>>([&](auto done) { recorder.start(done); });
    ASSERT_TRUE(started && *started);
    path = **started;
    for (std::size_t at = 0; at < 3 * 48000; at += 4095) {
      const std::vector<float> mic = test::sineFrames(440, 48000, 2, 4095, at);
      platform->microphone->deliver({mic.data(), 4095, platform->at(double(at + 4095) / 48000)});
    }
    platform->setTime(3.07);
  }
  const auto decoded = test::decodeAudioFile(path);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();
  EXPECT_NEAR(decoded->seconds(), 3.07, 0.15) << "every buffer up to the release is in the file";
}

}  // namespace
}  // namespace velto
