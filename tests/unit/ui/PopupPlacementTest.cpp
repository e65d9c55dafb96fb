/*
 * Checks popupPosition, which returns the panel's top-left corner from an icon rectangle, a cursor
 * point, the panel size and the work area. The cases cover an empty icon rectangle falling back to
 * the cursor, clamping at both screen edges, and opening upwards from a bottom bar.
 */
#include "ui/PopupPlacement.h"

#include <QList>

#include <gtest/gtest.h>

#include <ostream>

namespace velto {
namespace {

struct Case {
  const char* name;
  QRect icon;
  QPoint cursor;
  QPoint expected;
};

TEST(PopupPlacement, OpensAtTheIconOrCursorInsideTheWorkArea) {
  const QSize panel(280, 400);
  const QRect workArea(0, 30, 1920, 1050);  // a 30 px top bar
  // The panel is centred on its anchor: the icon's centre x is (1000 + 1021) / 2 = 1010, and 1010
  // − 140 = 870.
  const QList<Case> cases{
      {"under a real icon in a top bar", QRect(1000, 4, 22, 22), {}, QPoint(870, 30)},
      {"under the cursor when the host reports no geometry", QRect(), QPoint(900, 12), QPoint(760, 30)},
      {"kept off the right screen edge", QRect(1890, 4, 22, 22), {}, QPoint(1920 - 280, 30)},
      {"kept off the left screen edge", QRect(), QPoint(20, 10), QPoint(0, 30)},
      {"above an icon in a bottom bar", QRect(500, 1060, 22, 22), {}, QPoint(370, 656)},
  };
  for (const Case& c : cases) EXPECT_EQ(popupPosition(c.icon, c.cursor, panel, workArea), c.expected) << c.name;
}

TEST(PopupPlacement, ATallPanelStartsAtTheTopOfASmallWorkArea) {
  EXPECT_EQ(popupPosition(QRect(), QPoint(100, 5), QSize(280, 900), QRect(0, 24, 800, 576)), QPoint(0, 24));
}

}  // namespace
}  // namespace velto
