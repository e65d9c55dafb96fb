#include "platform/GlobalShortcut.h"

// A build without a control bus: no key outside the program can reach it,
// so there is no shortcut to offer.
namespace velto {

void findGlobalShortcut(QObject*, const QString&, FoundGlobalShortcut found) { found(nullptr); }

}  // namespace velto
