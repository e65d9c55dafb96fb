// velto-devservice [--port PORT] [--data DIR] [--email ADDRESS] [--code-lifetime SECONDS]
//                  [--max-lifetime SECONDS]
// Serves the Velto service's protocol on 127.0.0.1 for development and tests.
#include "devservice/DevService.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

// Set before the signal handlers are installed; they call stop through it. It points at the
// service that lives inside main's try block.
devservice::DevService* running = nullptr;

std::filesystem::path defaultDataDir() {
  // A non-empty XDG_DATA_HOME is used first, then HOME/.local/share. If HOME is unset, the
  // directory is placed under the current directory.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::filesystem::path(data) / "velto-devservice";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/velto-devservice";
}

int usage(const char* message) {
  std::cerr << "velto-devservice: " << message
            << "\nusage: velto-devservice [--port PORT] [--data DIR] [--email ADDRESS] [--code-lifetime SECONDS] "
               "[--max-lifetime SECONDS]\n";
  // Exit code 2 marks a usage error.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  devservice::Options options;
  options.dataDir = defaultDataDir();
  int maxLifetimeSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // The comma operator prints the help text and then returns 0 in place of usage's 2.
    if (flag == "--help") return usage("the local Velto reference service"), 0;
    // Every flag other than --help takes the next argument as its value, so a trailing flag
    // without a value is an error.
    if (i + 1 >= argc) return usage(("missing value for " + flag).c_str());
    const std::string value = argv[++i];
    try {
      // std::stoi throws on text with no leading number or on overflow, and both cases are
      // reported below. A value such as "80x" reads as 80.
      if (flag == "--port") options.port = std::stoi(value);
      else if (flag == "--data") options.dataDir = value;
      else if (flag == "--email") options.email = value;
      else if (flag == "--code-lifetime") options.codeLifetimeSeconds = std::stoi(value);
      else if (flag == "--max-lifetime") maxLifetimeSeconds = std::stoi(value);
      else return usage(("unknown option " + flag).c_str());
    } catch (const std::exception&) {
      return usage(("not a number: " + value).c_str());
    }
  }
  // Port 0 passes this check.
  if (options.port < 0 || options.port > 65535) return usage("port out of range");

  try {
    devservice::DevService service(options);
    if (!service.bind()) {
      std::cerr << "velto-devservice: cannot listen on " << options.host << ':' << options.port << '\n';
      return 1;
    }
    running = &service;
    // The lambdas capture nothing, so they convert to the plain function pointers that std::signal
    // takes.
    std::signal(SIGTERM, [](int) { running->stop(); });
    std::signal(SIGINT, [](int) { running->stop(); });
    // A lifetime of 0 or less means there is no limit. Otherwise a detached thread sleeps for that
    // many seconds and then calls stop.
    if (maxLifetimeSeconds > 0) {
      std::thread([&service, maxLifetimeSeconds] {
        std::this_thread::sleep_for(std::chrono::seconds(maxLifetimeSeconds));
        service.stop();
      }).detach();
    }
    std::cout << "velto-devservice listening on " << service.baseURL() << " (data in " << options.dataDir.string()
              << "; " << devservice::workerThreads << " workers, at most " << devservice::connectionsPerAddress
              << " connections per client address)" << std::endl;
    // Returns once stop has been called; the service is then destroyed at the end of the try
    // block.
    service.run();
  } catch (const std::exception& error) {
    std::cerr << "velto-devservice: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
