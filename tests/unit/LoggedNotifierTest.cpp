// Notifications in a build without a notification service: lines in the log.
#include "platform/LoggedNotifier.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include <QObject>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(LoggedNotifier, EachNotificationIsALineWithItsBodyKeptPrivateAndPermissionIsGranted) {
  test::ScopedEnvironment environment;
  // With VELTO_LOG_PRIVATE unset, the body is redacted while the title stays readable.
  environment.unset("VELTO_LOG_PRIVATE");
  test::LogCapture log;
  LoggedNotifier notifier;
  bool clicked = false;
  // Neither the action callback nor the click callback may run, since a logged line can't be
  // clicked.
  notifier.send(u"Upload failed"_s, u"/home/ada/Meetings/velto-1.m4a: server said 500"_s,
                {{u"retry"_s, u"Retry"_s, [&] { clicked = true; }}}, [&] { clicked = true; });
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.Notifications"_s, u"Notification: Upload failed: <private>"_s))
      << log.dump().toStdString();
  EXPECT_FALSE(clicked);

  QObject context;
  std::optional<std::expected<bool, QString>> answer;
  notifier.requestPermission(&context, [&](std::expected<bool, QString> granted) { answer = granted; });
  // The answer arrives through the callback, possibly later, so the test waits for it instead of
  // checking right away; it must be true with no error.
  ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, true);
}

}  // namespace
}  // namespace velto
