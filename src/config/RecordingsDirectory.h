#pragma once

#include <QString>

#include <optional>

namespace velto {

// A leading "~" means the home directory.
QString expandTilde(const QString& path);

// Where recordings are written and wait for their upload: the configured
// folder (a relative one under the home folder), or, when none or an empty
// one is configured, the user's own data folder ($XDG_DATA_HOME/velto/recordings,
// ~/.local/share/velto/recordings when unset). Never the shared temporary
// directory: other users could read the meetings there, and a reboot wipes it.
QString recordingsDirectory(const std::optional<QString>& configured);

}  // namespace velto
