#include "platform/GlobalShortcut.h"

// A build without GSettings: GNOME's custom keybindings are out of reach.
namespace velto {

std::unique_ptr<GlobalShortcut> makeGnomeKeybinding(const QString&) { return nullptr; }

}  // namespace velto
