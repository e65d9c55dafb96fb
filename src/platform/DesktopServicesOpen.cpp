#include "platform/OpenOnDesktop.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTimer>

namespace velto {

// A build without xdg-open: Qt's own launcher, which can only say whether it
// started something.
void openOnDesktop(const QUrl& url, std::function<void(bool opened)> done) {
  const bool opened = QDesktopServices::openUrl(url);
  QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), opened] { done(opened); });
}

}  // namespace velto
