/*
 * Checks LevelMeterView painting by rendering meters off-screen and sampling pixels, then checks
 * LevelMeters' captions and decibel-to-bar mapping, and SeparatorLine's shape. Each helper call
 * builds a fresh meter, so no test's level or paint state reaches another. pixel always reads row
 * 3, the middle of the 6-pixel-high meter.
 */
#include "ui/LevelMeterView.h"
#include "ui/LevelMeters.h"
#include "ui/SeparatorLine.h"
#include "ui/SystemColors.h"

#include "support/Printers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTest>

#include <QLabel>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velto {
namespace {

constexpr int meterWidth = 200;

// grab() paints the meter without it ever being shown, so the image holds exactly one paint at the
// given level.
QImage render(float level) {
  LevelMeterView meter;
  meter.resize(meterWidth, 6);
  meter.setLevel(level);
  return meter.grab().toImage();
}

// The bar's colour is sampled in its middle, away from the rounded ends.
QColor pixel(const QImage& image, int x) { return image.pixelColor(x, 3); }

TEST(LevelMeterView, BarColourAndLengthFollowTheLevel) {
  const QImage empty = render(0);
  const QColor track = pixel(empty, meterWidth / 2);
  ASSERT_NE(track, ui::systemGreen());

  // Each pair of cases sits on either side of a colour threshold: 0.59 and 0.6 for green to
  // yellow, 0.849 and 0.85 for yellow to red.
  const QList<std::pair<float, QColor>> cases{{0.59f, ui::systemGreen()}, {0.6f, ui::systemYellow()},
                                              {0.849f, ui::systemYellow()}, {0.85f, ui::systemRed()},
                                              {1.0f, ui::systemRed()}};
  for (const auto& [level, colour] : cases) {
    const QImage image = render(level);
    // For example, level 0.6 gives barEnd 120: x 114 must be yellow and x 126 the empty track
    // colour.
    const int barEnd = int(meterWidth * level);
    EXPECT_EQ(pixel(image, 10), colour) << level;
    EXPECT_EQ(pixel(image, barEnd - 6), colour) << level;
    // At level 1.0 barEnd is 200, so barEnd + 6 falls outside the image and the track check is
    // skipped.
    if (barEnd + 6 < meterWidth) {
      EXPECT_EQ(pixel(image, barEnd + 6), track) << level;
    }
  }
  // A full bar reaches the far end.
  EXPECT_EQ(pixel(render(1.0f), meterWidth - 4), ui::systemRed());
}

TEST(LevelMeterView, ZeroOrNegativeLevelDrawsOnlyTheTrack) {
  const QImage empty = render(0);
  for (float level : {0.0f, -0.5f}) {
    const QImage image = render(level);
    for (int x : {3, 50, 100, 196}) EXPECT_EQ(pixel(image, x), pixel(empty, x)) << level << " at " << x;
  }
}

TEST(LevelMeterView, SettingTheLevelDoesNotRepaint) {
  LevelMeterView meter;
  meter.resize(meterWidth, 6);
  meter.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
  QTest::qWait(20);  // let the first paint happen
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++paints;
      return false;
    }
  } counter;
  // The filter is installed only after the first paint, so it counts only paint work caused by
  // setLevel.
  meter.installEventFilter(&counter);
  meter.setLevel(0.7f);
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(meter.level(), 0.7f);
}

// Both sides of the call, each under its device's name: -50 dB and below
// show as an empty bar, 0 dB as a full one.
TEST(LevelMeters, ShowBothSidesUnderTheirDevicesNames) {
  LevelMeters meters;
  EXPECT_EQ(meters.microphoneLabel->text(), u"Microphone"_s);
  EXPECT_EQ(meters.callAudioLabel->text(), u"Call audio"_s);
  meters.setDevices(u"Built-in Microphone"_s, u"Headset"_s);
  EXPECT_EQ(meters.microphoneLabel->text(), u"Microphone · Built-in Microphone"_s);
  EXPECT_EQ(meters.callAudioLabel->text(), u"Call audio · Headset"_s);
  meters.setDevices(QString(), QString());
  EXPECT_EQ(meters.microphoneLabel->text(), u"Microphone"_s);

  struct Case {
    float db, bar;
  };
  // The rows fit a linear map from -50 dB to 0 dB, clamped at both ends: -25 gives 0.5, and below
  // -50 or above 0 stays at 0 or 1.
  for (const Case c : {Case{-160, 0}, Case{-50, 0}, Case{-25, 0.5f}, Case{0, 1}, Case{6, 1}}) {
    meters.setLevels(c.db, -160);
    EXPECT_FLOAT_EQ(meters.microphone->level(), c.bar) << c.db;
    EXPECT_FLOAT_EQ(meters.callAudio->level(), 0) << c.db;
  }
  meters.setLevels(-160, -10);
  // -10 dB maps to (−10 + 50) / 50 = 0.8.
  EXPECT_FLOAT_EQ(meters.callAudio->level(), 0.8f);
}

TEST(SeparatorLine, IsAThinHorizontalRule) {
  SeparatorLine line;
  EXPECT_EQ(line.frameShape(), QFrame::HLine);
  EXPECT_EQ(line.maximumHeight(), 1);
}

}  // namespace
}  // namespace velto
