#include "config/DefaultServer.h"

#include <QUrl>

namespace velto {

QString defaultServerURL() {
  const QString fromEnvironment = qEnvironmentVariable("VELTO_DEFAULT_SERVER");
  return fromEnvironment.isEmpty() ? QStringLiteral(VELTO_BUILD_DEFAULT_SERVER) : fromEnvironment;
}

QString serviceWebHost() {
  const QUrl url(defaultServerURL());
  if (url.host().isEmpty()) return defaultServerURL();
  return url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

}  // namespace velto
