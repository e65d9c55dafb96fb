#pragma once

#include <QObject>

#include <functional>

// Whether the desktop asks programs for dark colours. On Linux that is the
// settings portal's org.freedesktop.appearance color-scheme, which GNOME's
// and KDE's style switches set; a build without D-Bus, or a desktop without
// the portal, states no preference.
namespace velto::colorScheme {

enum class Preference { none, dark, light };

// Asks the desktop once and follows its changes: `changed` runs on the main
// thread with the first answer and with every change after it, while
// `context` lives.
void follow(QObject* context, std::function<void(Preference)> changed);

}  // namespace velto::colorScheme
