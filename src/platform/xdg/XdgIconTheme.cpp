#include "platform/IconTheme.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace velto {

namespace {
// Where the freedesktop icon theme keeps scalable status icons, in every
// data folder: the fallback theme every desktop's theme inherits.
const QString themeFolder = u"icons/hicolor/scalable/status"_s;

bool holds(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.readAll() == content;
}
}  // namespace

// Installed copies (the package's, in XDG_DATA_DIRS) are used as they are;
// otherwise the icon goes into the user's own data folder (XDG_DATA_HOME),
// which every icon theme lookup searches first.
bool provideThemeIcon(const QString& name, const QByteArray& svg) {
  if (svg.isEmpty()) return false;
  const QString file = themeFolder + u'/' + name + u".svg"_s;
  const QString userFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString userCopy = userFolder + u'/' + file;
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString copy = folder + u'/' + file;
    if (QFile::exists(copy)) {
      if (holds(copy, svg)) return true;
      if (copy == userCopy) break;  // an older copy of ours, to be replaced
    }
  }
  QSaveFile out(userCopy);
  if (!QDir().mkpath(userFolder + u'/' + themeFolder) || !out.open(QIODevice::WriteOnly) || out.write(svg) != svg.size() ||
      !out.commit()) {
    qCWarning(lcTray, "Could not put the icon %s into the icon theme: %s", qUtf8Printable(userCopy),
              qUtf8Printable(out.errorString()));
    return false;
  }
  return true;
}

}  // namespace velto
