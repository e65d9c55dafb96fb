// The real velto on a Wayland desktop: headless weston, with and without a
// StatusNotifierItem host (GNOME without its AppIndicator extension has no
// tray at all), a private audio server and the reference service. Headless
// compositors have no input devices: velto is driven with `--toggle`, its
// icon is clicked with the item's own Activate call and its menu is read and
// clicked over com.canonical.dbusmenu; weston's scene graph says which
// windows are on screen. A screenshot of every state goes to the test's
// artefacts (build/test-artifacts/wayland/).
#include "PulseServer.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

#include "Child.h"

#include <httplib.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::Child;
using test::tool;

// Counts a D-Bus signal it is connected to.
class SignalCounter : public QObject {
  Q_OBJECT

 public:
  int count = 0;
  Q_SLOT void heard() { ++count; }
};

// One entry of the tray menu as the host reads it.
struct MenuEntry {
  int id;
  QString label;
  bool visible;
  bool enabled;
};

// A label as the host shows it: "_" marks the access key, "__" is a "_".
QString shownLabel(QString label) {
  label.replace(u"__"_s, QChar(0x1F)).remove(u'_').replace(QChar(0x1F), u'_');
  return label;
}

void readMenuEntry(const QDBusArgument& argument, QList<MenuEntry>& entries) {
  int id = 0;
  QVariantMap properties;
  argument.beginStructure();
  argument >> id >> properties;
  if (id != 0 && properties.value(u"type"_s).toString() != u"separator"_s) {
    entries << MenuEntry{id, shownLabel(properties.value(u"label"_s).toString()), properties.value(u"visible"_s, true).toBool(),
                         properties.value(u"enabled"_s, true).toBool()};
  }
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    readMenuEntry(qvariant_cast<QDBusArgument>(child.variant()), entries);
  }
  argument.endArray();
  argument.endStructure();
}

class WaylandDesktop : public ::testing::Test {
 protected:
  WaylandDesktop(const char* name, bool withTray) : m_name(name), m_withTray(withTray) {}

  void SetUp() override {
    ASSERT_TRUE(audio.isRunning());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"JOURNAL_STREAM"_s);
    environment.remove(u"DISPLAY"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(u"WAYLAND_DISPLAY"_s, u"wayland-velto"_s);

    bus.process->start(tool(u"dbus-daemon"_s), test::privateBusArguments());
    ASSERT_TRUE(bus.process->waitForReadyRead(10000)) << "dbus-daemon did not start";
    const QString busAddress = QString::fromUtf8(bus.process->readLine()).trimmed();
    environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, busAddress);
    connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(busAddress, u"wayland-desktop"_s));
    ASSERT_TRUE(connection->isConnected());

    weston.process->setProcessEnvironment(environment);
    weston.process->setStandardOutputFile(QProcess::nullDevice());
    weston.process->setStandardErrorFile(runtime.filePath(u"weston.log"_s));
    weston.process->start(tool(u"weston"_s), {u"--backend=headless-backend.so"_s, u"--use-pixman"_s, u"--debug"_s,
                                              u"--socket=wayland-velto"_s, u"--width=1024"_s, u"--height=768"_s});
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(runtime.filePath(u"wayland-velto"_s)); }, 10s))
        << "weston did not start";

    if (m_withTray) {
      // Without --no-strut the host crashes on Wayland.
      QProcessEnvironment hostEnvironment = environment;
      hostEnvironment.insert(u"GDK_BACKEND"_s, u"wayland"_s);
      hostEnvironment.insert(u"NO_AT_BRIDGE"_s, u"1"_s);
      host.process->setProcessEnvironment(hostEnvironment);
      host.process->setStandardOutputFile(QProcess::nullDevice());
      host.process->setStandardErrorFile(runtime.filePath(u"host.log"_s), QIODevice::Append);
      // The host sometimes asks its own watcher for an object before the
      // watcher has exported it, and exits (about one start in six here):
      // a host that died before registering is started again.
      for (int attempt = 1; attempt <= 3 && !hostIsRegistered(); ++attempt) {
        host.process->start(tool(u"gtk-sni-tray-standalone"_s),
                            {u"--watcher"_s, u"--no-strut"_s, u"--top"_s, u"--end"_s, u"--size"_s, u"30"_s});
        test::waitUntil([&] { return hostIsRegistered() || host.process->state() == QProcess::NotRunning; }, 30s);
        if (host.process->state() == QProcess::NotRunning) host.process->waitForFinished(0);
      }
      // Qt decides between a tray and none once, at start: the host first.
      ASSERT_TRUE(hostIsRegistered()) << "the SNI host did not register; its output:\n"
                                      << test::readFile(runtime.filePath(u"host.log"_s)).toStdString();
    }

    service.process->start(QStringLiteral(VELTO_DEVSERVICE), {u"--port"_s, u"0"_s, u"--data"_s,
                                                               dir.filePath(u"service"_s), u"--max-lifetime"_s, u"300"_s});
    ASSERT_TRUE(test::waitUntil([&] { return service.process->canReadLine(); }, 10s));
    serverUrl = QString::fromUtf8(service.process->readLine()).section(u' ', 3, 3).trimmed();
    ASSERT_TRUE(serverUrl.startsWith(u"http://127.0.0.1:"_s)) << serverUrl.toStdString();

    environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    environment.insert(u"VELTO_CONFIG_DIR"_s, dir.filePath(u"config"_s));
    environment.insert(u"VELTO_DEFAULT_SERVER"_s, serverUrl);
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    velto.process->setProcessEnvironment(environment);
    velto.process->start(QStringLiteral(VELTO_BINARY), {});
    ASSERT_TRUE(velto.process->waitForStarted());
    QDir().mkpath(artefacts());
  }

  void TearDown() override {
    if (HasFailure()) {
      if (velto.process->state() != QProcess::NotRunning) std::cerr << velto.process->readAllStandardError().toStdString();
      std::cerr << "weston's scene graph:\n" << sceneGraph().toStdString();
    }
  }

  bool hostIsRegistered() {
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierWatcher"_s << u"IsStatusNotifierHostRegistered"_s;
    const QDBusMessage reply = connection->call(get);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
  }

  // The bus name of velto's tray item, once it has registered one.
  QString trayItem() {
    QDBusMessage get = QDBusMessage::createMethodCall(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierWatcher"_s << u"RegisteredStatusNotifierItems"_s;
    const QDBusMessage reply = connection->call(get);
    const QStringList items = reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
    return items.isEmpty() ? QString() : items.first().section(u'/', 0, 0);
  }

  QVariant itemProperty(const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(trayItem(), u"/StatusNotifierItem"_s,
                                                      u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.kde.StatusNotifierItem"_s << name;
    return connection->call(get).arguments().value(0).value<QDBusVariant>().variant();
  }

  // The tooltip's title: ToolTip is (icon name, icon pixmaps, title, text).
  QString toolTip() {
    const auto argument = qvariant_cast<QDBusArgument>(itemProperty(u"ToolTip"_s));
    QString icon, title, text;
    argument.beginStructure();
    argument >> icon;
    argument.beginArray();
    while (!argument.atEnd()) {
      int width = 0, height = 0;
      QByteArray pixels;
      argument.beginStructure();
      argument >> width >> height >> pixels;
      argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    return title;
  }

  // Clicks the icon as the host does on a left click.
  void activate() {
    QDBusMessage call = QDBusMessage::createMethodCall(trayItem(), u"/StatusNotifierItem"_s,
                                                       u"org.kde.StatusNotifierItem"_s, u"Activate"_s);
    call << 0 << 0;
    const QDBusMessage reply = connection->call(call);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }

  QString menuPath() { return qvariant_cast<QDBusObjectPath>(itemProperty(u"Menu"_s)).path(); }

  QList<MenuEntry> menu() {
    QDBusMessage call =
        QDBusMessage::createMethodCall(trayItem(), menuPath(), u"com.canonical.dbusmenu"_s, u"GetLayout"_s);
    call << 0 << -1 << QStringList{u"label"_s, u"visible"_s, u"enabled"_s, u"type"_s};
    const QDBusMessage reply = connection->call(call);
    QList<MenuEntry> entries;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
      ADD_FAILURE() << "GetLayout: " << reply.errorMessage().toStdString();
      return entries;
    }
    readMenuEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1)), entries);
    return entries;
  }

  // Clicks the menu entry with this label, as the host does.
  void clickMenu(const QString& label) {
    const QList<MenuEntry> entries = menu();
    QStringList labels;
    for (const MenuEntry& entry : entries) labels << entry.label;
    for (const MenuEntry& entry : entries) {
      if (entry.label != label) continue;
      QDBusMessage call =
          QDBusMessage::createMethodCall(trayItem(), menuPath(), u"com.canonical.dbusmenu"_s, u"Event"_s);
      call << entry.id << u"clicked"_s << QVariant::fromValue(QDBusVariant(0)) << 0u;
      const QDBusMessage reply = connection->call(call);
      ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
      return;
    }
    FAIL() << "no menu entry " << label.toStdString() << " among: " << labels.join(u", "_s).toStdString();
  }

  QString run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }

  QString status() { return run(QStringLiteral(VELTO_BINARY), {u"--status"_s}); }
  bool waitForStatus(const QString& prefix, std::chrono::milliseconds timeout = 20s) {
    return test::waitUntil([&] { return status().startsWith(prefix); }, timeout);
  }

  QString sceneGraph() { return run(tool(u"weston-debug"_s), {u"scene-graph"_s}); }
  // The title of velto's window on screen ("Velto — Ready"); empty when none shows.
  QString veltoWindowTitle() {
    const QRegularExpressionMatch window =
        QRegularExpression(u"top-level window '(Velto[^']*)' of velto"_s).match(sceneGraph());
    return window.hasMatch() ? window.captured(1) : QString();
  }
  bool veltoWindowShown() { return !veltoWindowTitle().isEmpty(); }

  QString artefacts() const {
    return QStringLiteral(VELTO_ARTEFACTS_DIR "/wayland/") + QString::fromLatin1(m_name);
  }
  // Keeps a screenshot of the whole screen as NAME.png among the artefacts.
  void screenshot(const QString& name) {
    QDir shots(runtime.filePath(u"shots"_s));
    shots.removeRecursively();
    QDir().mkpath(shots.path());
    run(tool(u"weston-screenshooter"_s), {}, shots.path());
    const QStringList taken = shots.entryList({u"*.png"_s}, QDir::Files);
    ASSERT_EQ(taken.size(), 1) << "weston-screenshooter took no screenshot";
    const QString target = artefacts() + u"/"_s + name + u".png"_s;
    QFile::remove(target);
    ASSERT_TRUE(QFile::rename(shots.filePath(taken.first()), target));
  }

  // Confirms the code velto shows, as a person does on the link page.
  void link() {
    ASSERT_TRUE(waitForStatus(u"linking"_s)) << status().toStdString();
    QFile state(dir.filePath(u"config/state.toml"_s));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    QString code;
    for (const QByteArray& line : state.readAll().split('\n'))
      if (line.startsWith("linking_code = ")) code = QString::fromUtf8(line.mid(16, line.size() - 17));
    ASSERT_FALSE(code.isEmpty());
    httplib::Client client(serverUrl.toStdString());
    const auto confirmed = client.Post("/link", "code=" + code.toStdString(), "application/x-www-form-urlencoded");
    ASSERT_TRUE(confirmed && confirmed->status == 200);
    ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  }

  QTemporaryDir runtime;
  QTemporaryDir dir;
  test::PulseServer audio{u"pulseaudio"_s};
  QProcessEnvironment environment;
  std::unique_ptr<QDBusConnection> connection;
  QString serverUrl;
  Child bus, weston, host, service, velto;  // destroyed in reverse: velto first

 private:
  const char* m_name;
  bool m_withTray;
};

class WestonWithoutTray : public WaylandDesktop {
 protected:
  WestonWithoutTray() : WaylandDesktop("without-tray", false) {}
};

class WestonWithSniTray : public WaylandDesktop {
 protected:
  WestonWithSniTray() : WaylandDesktop("with-sni-tray", true) {}
};

// No tray (stock GNOME): the window is the program. It opens by itself, its
// title says the state, and it stays on screen through a recording and its
// upload.
TEST_F(WestonWithoutTray, TheWindowStaysThroughTheWholeMeeting) {
  ASSERT_TRUE(test::waitUntil([&] { return veltoWindowShown(); }, 10s)) << "no window on screen";
  screenshot(u"1-linking"_s);
  link();
  screenshot(u"2-ready"_s);

  audio.play(u"velto_mic_feed"_s, 440);
  EXPECT_EQ(run(QStringLiteral(VELTO_BINARY), {u"--toggle"_s}), u"started recording"_s);
  ASSERT_TRUE(waitForStatus(u"recording"_s));
  test::spinEventLoop(1500ms);
  EXPECT_TRUE(veltoWindowTitle().startsWith(u"Velto — Recording <1 min"_s))
      << "Start Recording hid the only window, or its title does not say so: " << veltoWindowTitle().toStdString();
  screenshot(u"3-recording"_s);

  // A second launch shows the window; it never closes it.
  run(QStringLiteral(VELTO_BINARY), {});
  test::spinEventLoop(300ms);
  EXPECT_TRUE(veltoWindowShown()) << "a second launch closed the window";

  EXPECT_EQ(run(QStringLiteral(VELTO_BINARY), {u"--toggle"_s}), u"stopped recording, uploading"_s);
  ASSERT_TRUE(waitForStatus(u"ready"_s, 30s)) << status().toStdString();
  EXPECT_TRUE(veltoWindowShown()) << "the upload's end hid the only window";
  screenshot(u"4-after-upload"_s);
}

// With a tray on Wayland: not linked, the code opens by itself; linked,
// nothing on screen but the icon until it is clicked; the panel then opens
// as a window (the compositor places it), and the next click closes it. The menu offers the main actions and drives a
// recording; the tooltip says what is going on.
TEST_F(WestonWithSniTray, TheIconOpensAWindowAndTheMenuDrivesARecording) {
  ASSERT_TRUE(test::waitUntil([&] { return !trayItem().isEmpty(); }, 10s)) << "velto registered no tray item";
  ASSERT_TRUE(test::waitUntil([&] { return veltoWindowShown(); }, 10s)) << "not linked: the code shows by itself";
  link();
  EXPECT_TRUE(test::waitUntil([&] { return !veltoWindowShown(); }, 5s))
      << "linked, the window stays although the tray icon is where Velto lives";
  EXPECT_EQ(toolTip(), u"Velto — Ready"_s);

  activate();
  ASSERT_TRUE(test::waitUntil([&] { return veltoWindowShown(); }, 5s)) << "the click opened no window";
  screenshot(u"1-ready-opened"_s);
  activate();
  ASSERT_TRUE(test::waitUntil([&] { return !veltoWindowShown(); }, 5s)) << "the second click left the window open";

  QStringList labels;
  for (const MenuEntry& entry : menu())
    if (entry.visible) labels << entry.label;
  EXPECT_EQ(labels, (QStringList{u"Start Recording"_s, u"Show Velto"_s, u"Open Recordings Folder"_s,
                                 u"Open Meetings Page"_s, u"Start at Login"_s, u"Settings…"_s, u"Quit"_s}));

  audio.play(u"velto_mic_feed"_s, 440);
  clickMenu(u"Start Recording"_s);
  ASSERT_TRUE(waitForStatus(u"recording"_s)) << status().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return toolTip().startsWith(u"Velto — Recording <1 min"_s); }, 5s))
      << toolTip().toStdString();
  EXPECT_TRUE(toolTip().contains(u" · Meeting "_s)) << toolTip().toStdString();
  // The host is told of a new tooltip only when its text changes, once a
  // minute, not at every tick of the clock (each costs the host a redraw).
  SignalCounter newToolTips;
  ASSERT_TRUE(connection->connect(trayItem(), u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s,
                                  u"NewToolTip"_s, &newToolTips, SLOT(heard())));
  test::spinEventLoop(3s);
  EXPECT_EQ(newToolTips.count, 0) << "the tooltip is sent while its text stays the same";
  clickMenu(u"Show Velto"_s);
  ASSERT_TRUE(test::waitUntil([&] { return veltoWindowShown(); }, 5s)) << "Show Velto opened no window";
  screenshot(u"2-recording"_s);

  clickMenu(u"Stop & Upload"_s);
  ASSERT_TRUE(waitForStatus(u"ready"_s, 30s)) << status().toStdString();
  EXPECT_EQ(toolTip(), u"Velto — Ready"_s);
}

}  // namespace
}  // namespace velto

#include "WaylandDesktopTest.moc"
