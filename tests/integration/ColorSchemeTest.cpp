// The desktop's colour scheme through a settings portal on the test's own
// session bus: the first answer, each change, and no word without a portal.
#include "platform/ColorScheme.h"

#include "support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using colorScheme::Preference;

// org.freedesktop.portal.Settings as the desktop portal offers it, holding
// one color-scheme value (0 none, 1 dark, 2 light).
class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakeSettingsPortal(uint scheme)
      : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-portal"_s)), m_scheme(scheme) {
    m_connection.registerObject(u"/org/freedesktop/portal/desktop"_s, this, QDBusConnection::ExportAllSlots);
    m_registered = m_connection.registerService(u"org.freedesktop.portal.Desktop"_s);
  }
  ~FakeSettingsPortal() override { QDBusConnection::disconnectFromBus(u"fake-portal"_s); }
  bool isRegistered() const { return m_registered; }

  // What the portal sends when a setting changes.
  void change(const QString& group, const QString& key, uint value) {
    if (group == u"org.freedesktop.appearance"_s && key == u"color-scheme"_s) m_scheme = value;
    QDBusMessage changed = QDBusMessage::createSignal(u"/org/freedesktop/portal/desktop"_s,
                                                      u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
    changed << group << key << QVariant::fromValue(QDBusVariant(value));
    m_connection.send(changed);
  }

 public Q_SLOTS:
  // Older portals wrap the value in a second variant, as this one does.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s) return QDBusVariant(QVariant());
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme)));
  }

 private:
  QDBusConnection m_connection;
  uint m_scheme;
  bool m_registered = false;
};

TEST(ColorScheme, FollowsThePortalsAnswerAndEachChange) {
  FakeSettingsPortal portal(1);
  ASSERT_TRUE(portal.isRegistered());
  QObject context;
  QList<Preference> told;
  colorScheme::follow(&context, [&](Preference preference) { told << preference; });
  ASSERT_TRUE(test::waitUntil([&] { return told.size() == 1; }));
  EXPECT_EQ(told.first(), Preference::dark);

  portal.change(u"org.freedesktop.appearance"_s, u"accent-color"_s, 7);  // another setting: nothing to follow
  portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
  portal.change(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 0);
  ASSERT_TRUE(test::waitUntil([&] { return told.size() == 3; })) << told.size();
  EXPECT_EQ(told, (QList<Preference>{Preference::dark, Preference::light, Preference::none}));
}

TEST(ColorScheme, WithoutAPortalNothingIsSaid) {
  QObject context;
  int told = 0;
  colorScheme::follow(&context, [&](Preference) { ++told; });
  test::spinEventLoop(300ms);
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace velto

#include "ColorSchemeTest.moc"
