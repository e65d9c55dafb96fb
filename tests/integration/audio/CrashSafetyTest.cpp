#include "DecodedAudio.h"
#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

// Runs the recorder fixture and reads its progress lines.
class RecorderProcess {
 public:
  explicit RecorderProcess(const QStringList& arguments) {
    m_process.setProgram(QStringLiteral(VELTO_RECORD_FIXTURE));
    m_process.setArguments(arguments);
    m_process.start();
  }
  ~RecorderProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  // Reads lines until one starts with `prefix` and `accept` likes its value.
  std::optional<QString> waitForLine(const QString& prefix, const std::function<bool(const QString&)>& accept) {
    for (;;) {
      while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000)) return std::nullopt;
      }
      const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
      if (line.startsWith(prefix)) {
        const QString value = line.mid(prefix.size());
        if (accept(value)) return value;
      }
    }
  }
  QProcess& process() { return m_process; }

 private:
  QProcess m_process;
};

// After kill -9 the file holds everything but about the last second:
// the file stays half a second behind the clock, and the writer cuts a
// fragment every half second.
TEST(CrashSafety, AKilledRecordingDecodesUpToItsLastSeconds) {
  for (const double killAfter : {3.0, 6.0}) {
    SCOPED_TRACE(killAfter);
    test::TemporaryHome home;
    RecorderProcess recorder({home.file(u"rec"_s)});
    const auto path = recorder.waitForLine(u"started "_s, [](const QString&) { return true; });
    ASSERT_TRUE(path) << recorder.process().readAllStandardError().toStdString();
    const auto fed = recorder.waitForLine(u"fed "_s, [&](const QString& value) { return value.toDouble() >= killAfter; });
    ASSERT_TRUE(fed);
    recorder.process().kill();  // SIGKILL: no destructor, no trailer
    ASSERT_TRUE(recorder.process().waitForFinished());

    const auto decoded = test::decodeAudioFile(*path);
    ASSERT_TRUE(decoded) << decoded.error().toStdString();
    EXPECT_EQ(decoded->sampleRate, 16000);
    EXPECT_GE(decoded->seconds(), fed->toDouble() - 2.5) << "fed " << fed->toStdString();
    const std::size_t usable = decoded->samples.size() > 4000 ? decoded->samples.size() - 4000 : 0;
    if (usable > 8000) {
      const std::span<const float> body = std::span(decoded->samples).subspan(2000, usable);
      EXPECT_GT(test::toneMagnitude(body, 16000, 440), 0.2);
      EXPECT_GT(test::toneMagnitude(body, 16000, 1000), 0.1);
    }
  }
}

// A full disk (here a file-size limit): the write errors are logged, the
// recording stops normally and the file decodes up to where the disk filled.
TEST(CrashSafety, AFullDiskLosesOnlyWhatDidNotFitAndTheFileStillDecodes) {
  test::TemporaryHome home;
  const qint64 limit = 20000;  // about five seconds at 32 kbit/s
  RecorderProcess recorder({home.file(u"rec"_s), u"--seconds"_s, u"10"_s, u"--fsize-limit"_s, QString::number(limit)});
  const auto path = recorder.waitForLine(u"started "_s, [](const QString&) { return true; });
  ASSERT_TRUE(path);
  const auto stopped = recorder.waitForLine(u"stopped "_s, [](const QString&) { return true; });
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(recorder.process().waitForFinished());
  EXPECT_EQ(recorder.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(recorder.process().exitCode(), 0);
  const QString errors = QString::fromUtf8(recorder.process().readAllStandardError());
  EXPECT_TRUE(errors.contains(u"Mixed audio write error: Cannot write the recording file: File too large"_s))
      << errors.toStdString();

  EXPECT_LE(QFileInfo(*path).size(), limit);
  const auto decoded = test::decodeAudioFile(*path);
  ASSERT_TRUE(decoded) << decoded.error().toStdString();
  EXPECT_GT(decoded->seconds(), 3.0);
  EXPECT_LT(decoded->seconds(), 6.0);
}

}  // namespace
}  // namespace velto
