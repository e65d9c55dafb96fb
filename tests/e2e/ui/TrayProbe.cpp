// A tiny program with the real tray item and panel, for the tray-host test:
// it waits for a system tray, shows the icon, and reports on stdout where the
// icon is, when the panel opens and closes and when the menu opens. It ends
// by itself.
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"
#include "ui/TrayMenu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
  std::fprintf(stdout, "%s\n", line.constData());
  std::fflush(stdout);
}

class PanelWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      const auto* panel = static_cast<QWidget*>(watched);
      say("panel-shown " + QByteArray::number(panel->x()) + ' ' + QByteArray::number(panel->y()) + ' ' +
          QByteArray::number(panel->width()));
    }
    if (event->type() == QEvent::Hide) say("panel-hidden");
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QTimer::singleShot(60000, &application, [] { QCoreApplication::exit(2); });

  velto::StatusPanel panel;
  velto::TrayItem tray(panel);
  PanelWatcher watcher;
  panel.installEventFilter(&watcher);
  panel.showState(velto::state::Ready{}, std::nullopt);
  QObject::connect(tray.menu()->menu(), &QMenu::aboutToShow, [] { say("menu-shown"); });

  QElapsedTimer waiting;
  waiting.start();
  QTimer poll;
  QRect reported;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!tray.trayIcon()->isVisible()) {
      if (QSystemTrayIcon::isSystemTrayAvailable()) {
        say("tray-available");
        tray.show();
      } else if (waiting.elapsed() > 20000) {
        say("no-tray");
        QCoreApplication::exit(3);
      }
      return;
    }
    const QRect geometry = tray.trayIcon()->geometry();
    if (!geometry.isEmpty() && geometry != reported) {
      reported = geometry;
      say(QByteArray("icon ") + QByteArray::number(geometry.center().x()) + ' ' +
          QByteArray::number(geometry.center().y()));
    }
  });
  poll.start(100);
  return QApplication::exec();
}
