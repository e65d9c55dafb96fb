// The codecs module as the program loads it: the real one records a file
// that decodes, and one that is missing or is no module is refused with a
// reason the user can be told.
#include "audio/AudioCodecs.h"
#include "audio/ProcessingFormat.h"

#include "DecodedAudio.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(AudioCodecs, TheModuleRecordsAFileThatDecodes) {
  const auto codecs = loadAudioCodecs(QStringLiteral(VELTO_CODECS_MODULE));
  ASSERT_TRUE(codecs.has_value()) << codecs.error().toStdString();
  QTemporaryDir dir;
  const QString path = dir.filePath(u"one-second.m4a"_s);
  {
    auto writer = (*codecs)->createWriter(path);
    ASSERT_TRUE(writer.has_value()) << writer.error().description().toStdString();
    std::vector<float> tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    ASSERT_TRUE((*writer)->write(tone).has_value());
  }
  const auto decoded = test::decodeAudioFile(path);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
  EXPECT_EQ(decoded->codec, u"aac"_s);
  EXPECT_NEAR(decoded->seconds(), 1.0, 0.1);
  EXPECT_TRUE((*codecs)->recordingHoldsAudio(path));
  EXPECT_NE((*codecs)->makeConverter(AudioFormat{48000, 2, SampleFormat::float32}, processingFormat()), nullptr);
}

TEST(AudioCodecs, AModuleThatIsMissingOrNoModuleIsRefusedWithTheReason) {
  QTemporaryDir dir;
  QFile notAModule(dir.filePath(u"velto-ffmpeg.so"_s));
  ASSERT_TRUE(notAModule.open(QIODevice::WriteOnly));
  notAModule.write("not a shared object\n");
  notAModule.close();
  for (const QString& path : {dir.filePath(u"missing.so"_s), notAModule.fileName()}) {
    const auto codecs = loadAudioCodecs(path);
    ASSERT_FALSE(codecs.has_value()) << path.toStdString();
    EXPECT_TRUE(codecs.error().startsWith(u"the audio encoder could not be loaded: "_s)) << codecs.error().toStdString();
  }
}

}  // namespace
}  // namespace velto
