/*
 * Picks the service's base URL, from the environment or from the build, and derives the host form
 * shown to people.
 */
#include "config/DefaultServer.h"

#include <QUrl>

namespace velto {

QString defaultServerUrl() {
  const QString fromEnvironment = qEnvironmentVariable("VELTO_DEFAULT_SERVER");
  return fromEnvironment.isEmpty() ? QStringLiteral(VELTO_BUILD_DEFAULT_SERVER) : fromEnvironment;
}

QString serviceWebHost() {
  const QUrl url(defaultServerUrl());
  // Text that does not parse as a URL with a host is shown whole.
  if (url.host().isEmpty()) return defaultServerUrl();
  return url.port() == -1 ? url.host() : url.host() + QLatin1Char(':') + QString::number(url.port());
}

}  // namespace velto
