#pragma once

namespace velto::ui {

// Tells Qt how a screen reader meets Velto's own widgets: the panel and the
// settings window as windows (a plain widget would be a "filler"), listed
// under the application also while the panel is a popup, and each level
// meter as an indicator with its value. Safe to call more than once.
void installAccessibleInterfaces();

}  // namespace velto::ui
