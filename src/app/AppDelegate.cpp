/*
 * Once the event loop is running, creates and starts the tray coordinator, which lives as long as
 * the delegate, and logs both launch and termination.
 */
#include "app/AppDelegate.h"

#include "app/TrayController.h"
#include "platform/Log.h"

namespace velto {

AppDelegate::AppDelegate(AppServices services) : m_services(std::move(services)) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
  m_trayController = std::make_unique<TrayController>(m_services);
  m_trayController->start();
  qCInfo(lcAppDelegate, "Velto started");
}

void AppDelegate::applicationWillTerminate() { qCInfo(lcAppDelegate, "Velto terminating"); }

}  // namespace velto
