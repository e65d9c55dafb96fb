#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

// The program's own handler writes one line per message with category and level.
TEST(Program, LogsStartAndEndToStderrWithCategoryAndLevel) {
  const QString velto = QStringLiteral(VELTO_BINARY);
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"JOURNAL_STREAM"_s);
  environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
  process.setProcessEnvironment(environment);
  process.start(velto, {});
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(process.exitCode(), 0);
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_TRUE(err.contains(u" com.velto.meet.AppDelegate info: Velto started\n"_s)) << err.toStdString();
  EXPECT_TRUE(err.contains(u" com.velto.meet.AppDelegate info: Velto terminating\n"_s)) << err.toStdString();
}

}  // namespace
}  // namespace velto
