/*
 * Returns dbus-daemon arguments; the config path is pasted in at build time.
 */
#include "support/PrivateBus.h"

namespace velto::test {

QStringList privateBusArguments() {
  return {QStringLiteral("--config-file=" VELTO_TEST_BUS_CONFIG), QStringLiteral("--nofork"),
          QStringLiteral("--print-address=1")};
}

}  // namespace velto::test
