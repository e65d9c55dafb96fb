#include "ui/SystemColors.h"

#include <QApplication>

#include <cmath>

namespace velto::ui {

namespace {

QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(float(alpha));
  return colour;
}

// `share` of `colour` over `background`, as painting it with that opacity would give.
QColor mixed(const QColor& colour, const QColor& background, double share) {
  const auto channel = [share](double front, double back) { return front * share + back * (1 - share); };
  return QColor::fromRgbF(float(channel(colour.redF(), background.redF())),
                          float(channel(colour.greenF(), background.greenF())),
                          float(channel(colour.blueF(), background.blueF())));
}

// As the screen shows it: eight bits a channel.
QColor onScreen(const QColor& colour) { return QColor(colour.rgb()); }

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

}  // namespace

QColor systemRed() { return QColor(0xFF, 0x3B, 0x30); }
QColor systemGreen() { return QColor(0x34, 0xC7, 0x59); }
QColor systemOrange() { return QColor(0xFF, 0x95, 0x00); }
QColor systemYellow() { return QColor(0xFF, 0xCC, 0x00); }

QColor separatorColor(const QPalette& palette) { return withAlpha(palette.color(QPalette::WindowText), 0.15); }

double relativeLuminance(const QColor& colour) {
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double one = relativeLuminance(a), other = relativeLuminance(b);
  return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

QColor readableOn(const QColor& colour, const QColor& background, double minimumContrast) {
  const QColor opaque = onScreen(mixed(colour, background, colour.alphaF()));
  const auto readable = [&](const QColor& candidate) { return contrastRatio(candidate, background) >= minimumContrast; };
  if (readable(opaque)) return opaque;

  // Towards black or white, whichever stands out more: one of them reaches
  // 4.5 on any background (the lesser of the two is 4.58 at worst), and
  // more on the dark and light backgrounds of desktop styles.
  // Lightness moves every channel the same way, so along it the contrast
  // only falls until the colour passes the background's luminance and only
  // rises after: the readable lightnesses are one run at the far end.
  const bool darken = contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background);
  const float hue = opaque.hslHueF(), saturation = opaque.hslSaturationF();
  const auto atLightness = [&](double lightness) {
    return onScreen(QColor::fromHslF(hue, saturation, float(lightness)));
  };
  double near = opaque.lightnessF(), far = darken ? 0.0 : 1.0;
  for (int step = 0; step < 24; ++step) {
    const double middle = (near + far) / 2;
    (readable(atLightness(middle)) ? far : near) = middle;
  }
  return atLightness(far);
}

QColor textColor(TextShade shade, const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor background = palette.color(QPalette::Window);
  switch (shade) {
    case TextShade::primary: return readableOn(text, background);
    case TextShade::secondary: return readableOn(mixed(text, background, 0.6), background);
    case TextShade::tertiary: return readableOn(mixed(text, background, 0.4), background);
    case TextShade::error: return readableOn(systemRed(), background);
    case TextShade::success: return readableOn(systemGreen(), background);
    case TextShade::warning: return readableOn(systemOrange(), background);
    case TextShade::placeholder:
      return readableOn(palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base));
  }
  return text;
}

QPalette darkPalette() {
  const QColor window(0x35, 0x35, 0x35), base(0x2A, 0x2A, 0x2A), text(Qt::white), dimmed(0x80, 0x80, 0x80);
  QColor placeholder(text);
  placeholder.setAlpha(128);
  QPalette palette(window);  // derives light, dark, mid and shadow from the window colour
  for (const auto& [role, colour] :
       {std::pair{QPalette::Window, window}, {QPalette::WindowText, text}, {QPalette::Base, base},
        {QPalette::AlternateBase, QColor(0x42, 0x42, 0x42)}, {QPalette::ToolTipBase, window},
        {QPalette::ToolTipText, text}, {QPalette::PlaceholderText, placeholder}, {QPalette::Text, text},
        {QPalette::Button, window}, {QPalette::ButtonText, text}, {QPalette::BrightText, QColor(0xFF, 0x55, 0x55)},
        {QPalette::Highlight, QColor(0x2A, 0x82, 0xDA)}, {QPalette::HighlightedText, text},
        {QPalette::Link, QColor(0x55, 0xAA, 0xFF)}})
    palette.setColor(role, colour);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, dimmed);
  return palette;
}

void applyColorScheme(colorScheme::Preference preference) {
  static const QPalette platformPalette = QApplication::palette();  // as the platform gave it, before any change
  const bool platformIsLight = platformPalette.color(QPalette::Window).lightness() > 128;
  QApplication::setPalette(preference == colorScheme::Preference::dark && platformIsLight ? darkPalette()
                                                                                          : platformPalette);
}

}  // namespace velto::ui
