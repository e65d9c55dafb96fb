#include "platform/ColorScheme.h"

// A build without D-Bus: no desktop to ask, so no preference is ever stated.
namespace velto::colorScheme {

void follow(QObject*, std::function<void(Preference)>) {}

}  // namespace velto::colorScheme
