#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace velto {

// Where the panel's top-left corner goes when it opens from the tray icon.
// With a real icon geometry (an XEmbed tray) the panel is centred under the
// icon, or above it when the icon sits in the lower half of the screen. A
// StatusNotifierItem host reports an empty geometry; then the click position
// (`cursor`) stands in for the icon. Either way the panel stays inside the
// screen's work area, which leaves out the desktop's own panels.
QPoint popupPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& panelSize, const QRect& workArea);

}  // namespace velto
