#pragma once

#include "app/AppServices.h"

#include <memory>

namespace velto {

class TrayController;

// Owns the one coordinator for the life of the process.
class AppDelegate {
 public:
  explicit AppDelegate(AppServices services);
  ~AppDelegate();

  // The event loop is running: make the coordinator and start it.
  void applicationDidFinishLaunching();
  // Only logs: a recording in progress is neither stopped nor uploaded.
  void applicationWillTerminate();

  TrayController* trayController() const { return m_trayController.get(); }

 private:
  AppServices m_services;
  std::unique_ptr<TrayController> m_trayController;
};

}  // namespace velto
