/*
 * Checks the colour helpers in ui/SystemColors: contrastRatio against known WCAG pairs, and
 * readableOn, which moves a too-faint text colour just past minimumTextContrast while keeping its
 * hue and making it opaque. It also checks applyColorScheme, which swaps the application palette
 * for a dark one and back. The scheme test changes the global QApplication palette and ends by
 * restoring the platform's own, so later tests start light again.
 */
#include "ui/SystemColors.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace velto {
namespace {

using ui::contrastRatio;
using ui::minimumTextContrast;
using ui::readableOn;

// Formats a colour as #AARRGGBB so failure messages show exactly which colour, alpha included, was
// checked.
std::string named(const QColor& colour) { return colour.name(QColor::HexArgb).toStdString(); }

// Published WCAG pairs: #767676 is the lightest grey that passes on white.
TEST(TextContrast, RatioFollowsTheWcagFormulaEitherWayRound) {
  // Each ratio is (lighter luminance + 0.05) / (darker + 0.05): black on white gives 1.05 / 0.05 =
  // 21, and equal colours give 1.
  const struct {
    QColor a, b;
    double ratio;
  } cases[]{
      {Qt::black, Qt::white, 21.0},          {Qt::white, Qt::white, 1.0},
      {QColor(0x76, 0x76, 0x76), Qt::white, 4.54}, {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
      {ui::systemGreen(), QColor(0xEF, 0xEF, 0xEF), 1.93},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << named(c.a) << " on " << named(c.b);
    // Swapping the arguments must give the identical value, so the order of foreground and
    // background never matters.
    EXPECT_DOUBLE_EQ(contrastRatio(c.a, c.b), contrastRatio(c.b, c.a));
  }
}

double hueDistance(const QColor& a, const QColor& b) {
  const double apart = std::abs(a.hslHueF() - b.hslHueF());
  return std::min(apart, 1 - apart) * 360;
}

// Too faint a colour moves away from the background just far enough, in the
// direction that can reach the minimum, and still looks like itself.
TEST(TextContrast, FaintColoursBecomeJustReadableKeepingTheirHue) {
  const QColor light(0xEF, 0xEF, 0xEF), dark(0x35, 0x35, 0x35);
  QColor translucentBlack(Qt::black);
  translucentBlack.setAlphaF(0.4f);
  const struct {
    const char* what;
    QColor colour, background;
  } cases[]{
      {"green on light", ui::systemGreen(), light},   {"orange on light", ui::systemOrange(), light},
      {"red on light", ui::systemRed(), light},       {"red on dark", ui::systemRed(), dark},
      {"blue on white", QColor(0x3B, 0x82, 0xF6), Qt::white},
      {"dark grey on darker grey", QColor(0x33, 0x33, 0x33), QColor(0x20, 0x20, 0x20)},
      {"40 % black on light", translucentBlack, light},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QColor result = readableOn(c.colour, c.background);
    const double ratio = contrastRatio(result, c.background);
    EXPECT_GE(ratio, minimumTextContrast) << named(result);
    // The upper bound catches a colour pushed further from the original than the minimum requires.
    EXPECT_LT(ratio, minimumTextContrast + 0.15) << named(result) << " went further than needed";
    // Even the translucent input must come back fully opaque.
    EXPECT_EQ(result.alpha(), 255);
    const double background = ui::relativeLuminance(c.background);
    // Backgrounds above 0.18 relative luminance count as light, so the fix must darken; dimmer
    // ones must lighten.
    if (background > 0.18) {
      EXPECT_LT(ui::relativeLuminance(result), background) << "darker on a light background";
    } else {
      EXPECT_GT(ui::relativeLuminance(result), background) << "lighter on a dark background";
    }
    // A grey has no defined hue (Qt reports -1), so only saturated colours have their hue
    // compared.
    if (c.colour.hslSaturationF() > 0) {
      EXPECT_LT(hueDistance(result, c.colour), 4.0) << named(result);
    }
  }
}

TEST(TextContrast, ReadableColoursAreLeftAlone) {
  const struct {
    QColor colour, background;
  } cases[]{{Qt::black, Qt::white}, {ui::systemGreen(), QColor(0x35, 0x35, 0x35)}, {Qt::white, QColor(0x20, 0x23, 0x26)}};
  for (const auto& c : cases) EXPECT_EQ(readableOn(c.colour, c.background), c.colour) << named(c.colour);
}

// A desktop asking for dark colours gets the dark palette where the
// platform's own is light, every text on it readable; asking for nothing (or
// light) gives the platform's own back.
TEST(ColorScheme, DarkIsFollowedAndUndone) {
  const QPalette platform = QApplication::palette();
  // The dark-palette checks only mean something if the platform palette starts out light.
  ASSERT_GT(platform.color(QPalette::Window).lightness(), 128) << "the offscreen platform is light";
  ui::applyColorScheme(colorScheme::Preference::dark);
  const QPalette dark = QApplication::palette();
  EXPECT_LT(dark.color(QPalette::Window).lightness(), 80);
  for (const auto& [text, behind] : {std::pair{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                                     {QPalette::ButtonText, QPalette::Button}})
    EXPECT_GE(contrastRatio(dark.color(text), dark.color(behind)), minimumTextContrast) << int(text);
  for (const auto preference : {colorScheme::Preference::none, colorScheme::Preference::light}) {
    // Dark is reapplied before each undo, so both none and light are tested as reverting from
    // dark.
    ui::applyColorScheme(colorScheme::Preference::dark);
    ui::applyColorScheme(preference);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platform.color(QPalette::Window)) << int(preference);
  }
}

}  // namespace
}  // namespace velto
