#include "platform/IconTheme.h"

namespace velto {

// Without a desktop icon theme the tray carries its drawn pictures only.
bool provideThemeIcon(const QString&, const QByteArray&) { return false; }

}  // namespace velto
