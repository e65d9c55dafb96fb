#pragma once

#include <QStringList>

namespace velto::test {

// Arguments for a `dbus-daemon` of a test's own: the session policy of
// tests/harness/session-bus.conf (no service directories, so nothing
// installed on the machine is ever started on it), in the foreground,
// printing its address on the first line.
QStringList privateBusArguments();

}  // namespace velto::test
