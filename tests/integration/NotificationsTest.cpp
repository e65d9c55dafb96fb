#include "platform/dbus/DBusNotifier.h"

#include "support/FakeNotificationServer.h"
#include "support/Printers.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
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
  DBusNotifier().requestPermission(&context, [&answer](std::expected<bool, QString> result) { answer = result; });
  processEventsUntil([&] { return answer.has_value(); });
  return answer;
}

TEST(Notifications, ArriveFromVeltoWithoutSound) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.isRegistered());
  DBusNotifier notifier;
  notifier.send(u"Upload complete"_s, u"Weekly sync"_s);
  ASSERT_TRUE(processEventsUntil([&] { return !server.received().isEmpty(); }));
  const test::ReceivedNotification& n = server.received().first();
  EXPECT_EQ(n.appName, u"Velto"_s);
  EXPECT_EQ(n.summary, u"Upload complete"_s);
  EXPECT_EQ(n.body, u"Weekly sync"_s);
  EXPECT_EQ(n.replacesId, 0u) << "every notification is a new one";
  EXPECT_EQ(n.hints.value(u"suppress-sound"_s), QVariant(true));
  EXPECT_TRUE(n.actions.isEmpty());
  EXPECT_EQ(n.timeout, -1);
  EXPECT_EQ(n.icon, u"audio-input-microphone"_s);
}

// A problem does not look like a success: it comes with the warning icon.
TEST(Notifications, AProblemShowsTheWarningIcon) {
  test::FakeNotificationServer server;
  ASSERT_TRUE(server.isRegistered());
  DBusNotifier notifier;
  notifier.send(u"Upload failed"_s, u"The recording is kept."_s, {}, {}, NotificationKind::problem);
  ASSERT_TRUE(processEventsUntil([&] { return !server.received().isEmpty(); }));
  EXPECT_EQ(server.received().first().icon, u"dialog-warning"_s);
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
  DBusNotifier notifier;
  notifier.send(u"Upload failed"_s, u"Click the tray icon to retry."_s, {{u"retry"_s, u"Retry"_s, [] {}}}, [] {});
  // Replies come back in order: once this one is answered, the notifier's question had its error.
  EXPECT_TRUE(askPermission(context).has_value());
}

TEST(Notifications, AnAnswerForAContextThatIsGoneIsDropped) {
  test::FakeNotificationServer server;
  bool called = false;
  {
    QObject context;
    DBusNotifier().requestPermission(&context, [&called](std::expected<bool, QString>) { called = true; });
  }
  // Replies come back in order: once a later question is answered, so was the first.
  QObject sentinel;
  EXPECT_TRUE(askPermission(sentinel).has_value());
  EXPECT_FALSE(called);
}

// A server that shows actions gets them as key and label pairs, a click on the
// notification itself first as "default"; one that does not gets none.
TEST(Notifications, ActionsGoOnlyToServersThatShowThem) {
  struct Case {
    const char* name;
    QStringList capabilities;
    QStringList actions;
  };
  const Case cases[] = {
      {"actions", {u"body"_s, u"actions"_s}, {u"default"_s, QString(), u"retry"_s, u"Retry"_s}},
      {"no actions", {u"body"_s, u"persistence"_s}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeNotificationServer server(c.capabilities);
    ASSERT_TRUE(server.isRegistered());
    DBusNotifier notifier;
    notifier.send(u"Upload failed"_s, u"The recording is kept."_s, {{u"retry"_s, u"Retry"_s, [] {}}}, [] {});
    ASSERT_TRUE(processEventsUntil([&] { return !server.received().isEmpty(); }));
    EXPECT_EQ(server.received().first().actions, c.actions);
  }
}

// The server is asked once; what is sent before it answers waits for the
// answer and keeps its order.
TEST(Notifications, CapabilitiesAreAskedOnceAndEarlyNotificationsKeepTheirOrder) {
  test::FakeNotificationServer server({u"actions"_s});
  DBusNotifier notifier;
  for (const QString& title : {u"One"_s, u"Two"_s, u"Three"_s}) notifier.send(title, QString(), {}, [] {});
  ASSERT_TRUE(processEventsUntil([&] { return server.received().size() == 3; }));
  notifier.send(u"Four"_s, QString(), {}, [] {});
  ASSERT_TRUE(processEventsUntil([&] { return server.received().size() == 4; }));
  QStringList titles;
  for (const test::ReceivedNotification& n : server.received()) {
    titles << n.summary;
    EXPECT_EQ(n.actions, (QStringList{u"default"_s, QString()}));
  }
  EXPECT_EQ(titles, (QStringList{u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s}));
  EXPECT_EQ(server.capabilityQuestions(), 1);
}

// No answer is not "no actions": a notification service started after the
// first notification (at login, say) is asked at the next one.
TEST(Notifications, AServiceThatStartsLaterIsAskedThen) {
  QObject context;
  DBusNotifier notifier;
  notifier.send(u"Recordings Not Uploaded"_s, QString(), {{u"upload"_s, u"Upload"_s, [] {}}}, [] {});
  ASSERT_TRUE(askPermission(context).has_value()) << "replies come in order: the question had its error";

  test::FakeNotificationServer server({u"actions"_s});
  notifier.send(u"Upload failed"_s, QString(), {{u"retry"_s, u"Retry"_s, [] {}}}, [] {});
  ASSERT_TRUE(processEventsUntil([&] { return !server.received().isEmpty(); }));
  EXPECT_EQ(server.received().first().actions, (QStringList{u"default"_s, QString(), u"retry"_s, u"Retry"_s}));
}

// One notification with Retry on a server that shows actions; `ran` lists the
// callbacks as they run.
class NotificationActions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.isRegistered());
    id = send(u"Upload failed"_s, {{u"retry"_s, u"Retry"_s, [this] { ran << u"retry"_s; }}},
              [this] { ran << u"clicked"_s; });
  }
  uint send(const QString& title, QList<NotificationAction> actions, std::function<void()> onClick) {
    const auto before = server.received().size();
    notifier.send(title, QString(), std::move(actions), std::move(onClick));
    EXPECT_TRUE(processEventsUntil([&] { return server.received().size() > before; }));
    return server.received().isEmpty() ? 0 : server.received().last().id;
  }

  test::FakeNotificationServer server{{u"body"_s, u"actions"_s}};
  DBusNotifier notifier;
  QStringList ran;
  uint id = 0;
};

TEST_F(NotificationActions, AClickRunsWhatItsActionSays) {
  server.invokeAction(id, u"retry"_s);
  ASSERT_TRUE(processEventsUntil([&] { return !ran.isEmpty(); }));
  EXPECT_EQ(ran, QStringList{u"retry"_s});
  server.invokeAction(id, u"default"_s);
  ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran.last(), u"clicked"_s);
}

TEST_F(NotificationActions, SignalsAboutOtherNotificationsOrFromOthersDoNothing) {
  server.invokeAction(id + 100, u"retry"_s);  // an id this program never had
  server.invokeAction(id, u"snooze"_s);       // a key it never offered
  // Anyone on the bus may emit the signal; only the notification service counts.
  QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"impostor"_s);
  test::FakeNotificationServer::emitActionInvoked(impostor, id, u"retry"_s);
  (void)impostor.interface()->isServiceRegistered(u"org.freedesktop.Notifications"_s);  // the signal has left
  QDBusConnection::disconnectFromBus(u"impostor"_s);
  server.closeNotification(id);  // gone: its actions with it
  server.invokeAction(id, u"retry"_s);

  // Signals arrive in order: once a later notification's click has run, the
  // ones above were all heard.
  const uint later = send(u"Upload complete"_s, {}, [this] { ran << u"later"_s; });
  server.invokeAction(later, u"default"_s);
  ASSERT_TRUE(processEventsUntil([&] { return !ran.isEmpty(); }));
  EXPECT_EQ(ran, QStringList{u"later"_s});
}

}  // namespace
}  // namespace velto
