#pragma once

#include <QUrl>

#include <functional>

namespace velto {

// Opens a web page, or a local file or folder, with the desktop's
// application for it. `done` runs once, on the main thread, with whether it
// was opened: false when nothing could open it (no browser, no editor for the
// file), also when the launcher only says so after it started. A launcher
// still running after a few seconds has started an application: opened.
void openOnDesktop(const QUrl& url, std::function<void(bool opened)> done);

// openOnDesktop, or what stands in for it in tests.
using DesktopOpener = std::function<void(const QUrl& url, std::function<void(bool opened)> done)>;

}  // namespace velto
