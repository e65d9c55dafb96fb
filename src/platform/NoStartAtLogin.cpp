/*
 * Returns no object, so start at login is never offered.
 */
#include "platform/StartAtLogin.h"

namespace velto {

std::shared_ptr<StartAtLogin> makeStartAtLogin() { return nullptr; }

}  // namespace velto
