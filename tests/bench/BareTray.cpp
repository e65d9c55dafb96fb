// velto-bare-tray: the least a Qt tray program does (an icon with a menu in
// the system tray), to measure the program's start and idle memory against.
// Prints the moment its icon is shown and the event loop runs, in the form
// the program's log uses.
#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  QMenu menu;
  menu.addAction(QStringLiteral("Quit"), &application, &QApplication::quit);
  QSystemTrayIcon icon(application.style()->standardIcon(QStyle::SP_MediaPlay));
  icon.setToolTip(QStringLiteral("Bare tray"));
  icon.setContextMenu(&menu);
  icon.show();
  QTimer::singleShot(0, [] {
    std::printf("%s ready\n", qPrintable(QDateTime::currentDateTime().toString(Qt::ISODateWithMs)));
    std::fflush(stdout);
  });
  return application.exec();
}
