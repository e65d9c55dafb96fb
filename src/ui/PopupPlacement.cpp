#include "ui/PopupPlacement.h"

#include <algorithm>

namespace velto {

namespace {
constexpr int gapToIcon = 4;

int clampInto(int start, int length, int areaStart, int areaLength) {
  // A panel larger than the area starts at the area's start rather than off it.
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}
}  // namespace

QPoint popupPosition(const QRect& iconGeometry, const QPoint& cursor, const QSize& panelSize, const QRect& workArea) {
  const QRect anchor = iconGeometry.isEmpty() ? QRect(cursor, QSize(1, 1)) : iconGeometry;
  const int x = anchor.center().x() - panelSize.width() / 2;
  const bool iconInUpperHalf = anchor.center().y() < workArea.center().y();
  const int y = iconInUpperHalf ? anchor.bottom() + 1 + gapToIcon : anchor.top() - gapToIcon - panelSize.height();
  return {clampInto(x, panelSize.width(), workArea.left(), workArea.width()),
          clampInto(y, panelSize.height(), workArea.top(), workArea.height())};
}

}  // namespace velto
