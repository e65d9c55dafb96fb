#include "platform/OpenOnDesktop.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace velto {

namespace {
// Past this, xdg-open is the application it started (some desktops run it in
// the foreground): it opened.
constexpr std::chrono::seconds launcherVerdict{5};
}  // namespace

// xdg-open, unlike a detached start, says when no application can open the
// address (exit status 3 or 4), so the panel can say so and show the path.
// The address is one argument, never seen by a shell.
void openOnDesktop(const QUrl& url, std::function<void(bool opened)> done) {
  auto* launcher = new QProcess(QCoreApplication::instance());
  auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
  const auto tell = [answer](bool opened) {
    if (!*answer) return;
    std::exchange(*answer, {})(opened);
  };
  QObject::connect(launcher, &QProcess::finished, launcher, [launcher, tell](int code, QProcess::ExitStatus status) {
    if (status != QProcess::NormalExit || code != 0) qCWarning(lcTray, "xdg-open found nothing to open it with (status %d)", code);
    tell(status == QProcess::NormalExit && code == 0);
    launcher->deleteLater();
  });
  QObject::connect(launcher, &QProcess::errorOccurred, launcher, [launcher, tell](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    qCWarning(lcTray, "xdg-open could not be started: %s", VELTO_TEXT(launcher->errorString()));
    tell(false);
    launcher->deleteLater();
  });
  QTimer::singleShot(launcherVerdict, launcher, [tell] { tell(true); });
  launcher->setStandardOutputFile(QProcess::nullDevice());
  launcher->setStandardErrorFile(QProcess::nullDevice());
  launcher->start(u"xdg-open"_s, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}

}  // namespace velto
