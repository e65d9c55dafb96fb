#include "platform/Notifications.h"

#include "support/FakeNotificationServer.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

// Runs the event loop until `done` or five seconds have passed.
template <typename Predicate>
bool processEventsUntil(Predicate done) {
  QDeadlineTimer deadline(5000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

std::optional<std::expected<bool, QString>> askPermission(QObject& context) {
  std::optional<std::expected<bool, QString>> answer;
  Notifier().requestPermission(&context, [&answer](std::expected<bool, QString> result) { answer = result; });
  processEventsUntil([&] { return answer.has_value(); });
  return answer;
}

TEST(Notifications, ArriveFromVeltoWithoutSound) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.isRegistered());
  Notifier().send(u"Upload complete"_s, u"Weekly sync"_s);
  ASSERT_TRUE(processEventsUntil([&] { return !server.received().isEmpty(); }));
  const test::ReceivedNotification& n = server.received().first();
  EXPECT_EQ(n.appName, u"Velto"_s);
  EXPECT_EQ(n.summary, u"Upload complete"_s);
  EXPECT_EQ(n.body, u"Weekly sync"_s);
  EXPECT_EQ(n.replacesId, 0u) << "every notification is a new one";
  EXPECT_EQ(n.hints.value(u"suppress-sound"_s), QVariant(true));
  EXPECT_TRUE(n.actions.isEmpty());
  EXPECT_EQ(n.timeout, -1);
}

TEST(Notifications, PermissionIsGrantedWhenAServiceIsOnTheBus) {
  QObject context;
  test::FakeNotificationServer server;
  const auto answer = askPermission(context);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, true);
}

TEST(Notifications, WithoutAServicePermissionIsAnErrorAndSendingIsHarmless) {
  QObject context;
  const auto answer = askPermission(context);
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error(), u"No notification service on the session bus"_s);
  Notifier().send(u"Upload failed"_s, u"Click the menu bar icon to retry."_s);
  QCoreApplication::processEvents();
}

TEST(Notifications, AnAnswerForAContextThatIsGoneIsDropped) {
  test::FakeNotificationServer server;
  bool called = false;
  {
    QObject context;
    Notifier().requestPermission(&context, [&called](std::expected<bool, QString>) { called = true; });
  }
  // Replies come back in order: once a later question is answered, so was the first.
  QObject sentinel;
  EXPECT_TRUE(askPermission(sentinel).has_value());
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace velto
