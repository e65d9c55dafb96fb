/*
 * Builds the message people see for a ConfigError from its kind and detail; for a missing file it
 * adds the setup page on the default service's host.
 */
#include "config/ConfigError.h"

#include "config/DefaultServer.h"

namespace velto {

QString ConfigError::description() const {
  switch (kind) {
    case Kind::fileNotFound:
      return QStringLiteral("Config file not found at ") + detail + QStringLiteral(". See ") + serviceWebHost() +
             QStringLiteral("/setup");
    case Kind::missingField:
      return QStringLiteral("Config file missing required field: ") + detail;
    case Kind::parseError:
      return QStringLiteral("Config file invalid: ") + detail;
  }
  return {};
}

}  // namespace velto
