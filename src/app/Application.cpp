#include "app/Application.h"

#include "config/ConfigLoader.h"
#include "platform/Log.h"

#include <QApplication>
#include <QTimer>

namespace velto {

int runApplication(int argc, char** argv) {
  log::installHandler();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("velto"));
  QApplication::setQuitOnLastWindowClosed(false);

  // One loader per process: it places the configuration directory and moves a
  // legacy one into place exactly once.
  const ConfigLoader configLoader;

  QObject::connect(&application, &QCoreApplication::aboutToQuit, [] { qCInfo(lcAppDelegate, "Velto terminating"); });
  QTimer::singleShot(0, &application, [] {
    qCInfo(lcAppDelegate, "Velto started");
    // The tray, the panel and the coordinator are not wired in yet: leave at once.
    QCoreApplication::quit();
  });
  return application.exec();
}

}  // namespace velto
