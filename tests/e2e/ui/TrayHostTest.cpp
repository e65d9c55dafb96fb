#include "support/Printers.h"
#include "support/PrivateBus.h"

#include "Child.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

using test::Child;
using test::tool;

// The two kinds of tray a Linux desktop offers, each as a standalone host.
struct TrayHost {
  const char* name;
  QString program;
  QStringList arguments;
  // An XEmbed tray tells Qt where the icon is; an SNI host does not (Qt
  // reports 0x0), so the test clicks where that host draws its only icon.
  bool iconGeometryKnown;
};

void PrintTo(const TrayHost& host, std::ostream* out) { *out << host.name; }

constexpr int screenWidth = 1024;
constexpr int barHeight = 30;

class TrayHostTest : public ::testing::TestWithParam<TrayHost> {
 protected:
  void SetUp() override {
    // A bus of its own, so that a StatusNotifierWatcher of one test never
    // turns another test's tray into SNI.
    bus.process->start(tool(u"dbus-daemon"_s), test::privateBusArguments());
    ASSERT_TRUE(bus.process->waitForReadyRead(10000)) << "dbus-daemon did not start";
    const QString busAddress = QString::fromUtf8(bus.process->readLine()).trimmed();
    ASSERT_FALSE(busAddress.isEmpty());

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    environment.insert(u"NO_AT_BRIDGE"_s, u"1"_s);  // no accessibility bus for the GTK host

    // Xvfb picks a free display itself and writes its number once it accepts
    // connections, so tests running side by side never share one.
    xvfb.process->start(tool(u"Xvfb"_s), {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                          u"%1x768x24"_s.arg(screenWidth), u"-nolisten"_s, u"tcp"_s});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.process->canReadLine(); }, 10000)) << "Xvfb did not start";
    display = u":"_s + QString::fromUtf8(xvfb.process->readLine()).trimmed();
    environment.insert(u"DISPLAY"_s, display);

    host.process->setProcessEnvironment(environment);
    host.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.process->start(tool(GetParam().program), GetParam().arguments);
    ASSERT_TRUE(host.process->waitForStarted(5000));
    // Qt decides between SNI and XEmbed once, when the icon is made: the SNI
    // watcher must be on the bus before the program starts.
    if (!GetParam().iconGeometryKnown) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return busHasName(u"org.kde.StatusNotifierWatcher"_s); }, 10000))
          << "the StatusNotifierWatcher did not appear";
    }
  }

  bool busHasName(const QString& name) {
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(tool(u"dbus-send"_s), {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s,
                                       u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus.NameHasOwner"_s,
                                       u"string:"_s + name});
    return query.waitForFinished(5000) && query.readAllStandardOutput().contains("boolean true");
  }

  // Reads the probe's output until a line starting with `prefix` arrives.
  QString waitForLine(const QString& prefix, int timeoutMs = 20000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
      while (probe.process->canReadLine()) {
        const QString line = QString::fromUtf8(probe.process->readLine()).trimmed();
        seen << line;
        if (line.startsWith(prefix)) return line;
      }
      probe.process->waitForReadyRead(100);
    }
    return {};
  }

  void click(int x, int y, int button = 1) {
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment);
    xdotool.start(tool(u"xdotool"_s),
                  {u"mousemove"_s, QString::number(x), QString::number(y), u"click"_s, QString::number(button)});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
  }

  std::string transcript() const { return seen.join(u'\n').toStdString(); }

  QString display;
  QProcessEnvironment environment;
  Child bus, xvfb, host, probe;  // destroyed in reverse: probe, host, server, bus
  QStringList seen;
};

TEST_P(TrayHostTest, LeftClicksOpenAndCloseThePanelAtTheIconARightClickOpensTheMenu) {
  probe.process->setProcessEnvironment(environment);
  probe.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  probe.process->start(QStringLiteral(VELTO_TRAY_PROBE));
  ASSERT_TRUE(probe.process->waitForStarted(5000));
  ASSERT_FALSE(waitForLine(u"tray-available"_s).isEmpty()) << transcript();

  QPoint icon(screenWidth - 12, barHeight / 2);  // the SNI host's last slot
  if (GetParam().iconGeometryKnown) {
    const QStringList reported = waitForLine(u"icon "_s).split(u' ');
    ASSERT_EQ(reported.size(), 3) << transcript();
    icon = QPoint(reported[1].toInt(), reported[2].toInt());
  } else {
    // Give the host a moment to pick the new item up from its watcher.
    QTest::qWait(1000);
    EXPECT_TRUE(waitForLine(u"icon "_s, 500).isEmpty()) << "an SNI host reports no icon geometry\n" << transcript();
  }

  click(icon.x(), icon.y());
  const QStringList shown = waitForLine(u"panel-shown"_s).split(u' ');
  ASSERT_EQ(shown.size(), 4) << transcript();
  // Below the icon, right at it, and inside the screen.
  const QPoint panel(shown[1].toInt(), shown[2].toInt());
  const int panelWidth = shown[3].toInt();
  EXPECT_GT(panel.y(), icon.y()) << transcript();
  EXPECT_LT(panel.y(), icon.y() + barHeight) << transcript();
  EXPECT_EQ(panel.x(), screenWidth - panelWidth) << transcript();

  click(icon.x(), icon.y());
  EXPECT_FALSE(waitForLine(u"panel-hidden"_s).isEmpty()) << transcript();
  // The closing click must not open the panel again.
  EXPECT_TRUE(waitForLine(u"panel-shown"_s, 1000).isEmpty()) << transcript();

  // A right click opens the menu (Qt's own under XEmbed, the host's from
  // the item's exported menu on an SNI host), not the panel.
  click(icon.x(), icon.y(), 3);
  EXPECT_FALSE(waitForLine(u"menu-shown"_s).isEmpty()) << transcript();
  EXPECT_TRUE(waitForLine(u"panel-shown"_s, 500).isEmpty()) << transcript();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, TrayHostTest,
    ::testing::Values(TrayHost{"XEmbed", u"trayer"_s,
                               {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s,
                                u"--width"_s, u"120"_s, u"--height"_s, u"24"_s},
                               true},
                      TrayHost{"StatusNotifierItem", u"gtk-sni-tray-standalone"_s,
                               {u"--watcher"_s, u"--top"_s, u"--end"_s, u"--size"_s, QString::number(barHeight)},
                               false}),
    [](const ::testing::TestParamInfo<TrayHost>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velto
