/*
 * Tests the tray side of the program: the microphone glyph, the per-state status icons (drawn
 * fallbacks, themed names, and the symbolic SVGs rendered the way GTK hosts render them),
 * TrayItem's icon, title, tooltip, panel clock and clicks, and TrayMenu's actions per state.
 * TrayItem wraps a StatusPanel and is driven through updateUI and showElapsed, which take an
 * explicit time so elapsed-time texts are predictable. Tests that change process-wide state, the
 * application palette or timing(), put it back so later tests start from defaults. The
 * symbolic-icon comparison runs the external rsvg-convert program.
 */
#include "config/Timing.h"
#include "ui/StatusIcons.h"
#include "ui/StatusPanel.h"
#include "ui/SystemColors.h"
#include "ui/TrayItem.h"
#include "ui/TrayMenu.h"

#include "support/LogCapture.h"
#include "support/PanelView.h"
#include "support/Printers.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Renders an icon at 18×18 in one fixed pixel format, so images from different icons compare pixel
// for pixel with ==.
QImage image(const QIcon& icon) { return icon.pixmap(QSize(18, 18)).toImage().convertToFormat(QImage::Format_ARGB32); }

// Paints the glyph alone on a transparent 18×18 canvas, so every pixel the glyph leaves untouched
// keeps alpha 0.
QImage glyph(const QColor& colour) {
  QImage canvas(18, 18, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  drawMicrophoneGlyph(painter, colour);
  return canvas;
}

// Nine states in a fixed order; the icon test relies on LinkSuccess being index 2 and
// UploadSuccess index 4. The last entry, a Recording given a third time, is the paused one.
QList<AppState> everyState() {
  const TimePoint now = std::chrono::system_clock::now();
  return {state::NotConfigured{u"Starting..."_s},
          state::Linking{u"ABCD"_s, u"dev"_s, now},
          state::LinkSuccess{u"ada@example.com"_s},
          state::Recording{now, u"/tmp/a.m4a"_s},
          state::UploadSuccess{u"T"_s},
          state::Failed{u"x"_s, u"/tmp/a.m4a"_s, now, u"T"_s},
          state::Ready{},
          state::Uploading{},
          state::Recording{now, u"/tmp/a.m4a"_s, now}};  // paused
}

TEST(MicrophoneGlyph, IsDrawnUprightOnTheEighteenPointCanvas) {
  const QImage drawn = glyph(Qt::black);
  // (x, y) in image coordinates, y down; the body is at the top, the base at the bottom.
  const QList<QPoint> inked{{9, 3}, {7, 6}, {10, 8},  // rounded body
                            {8, 14}, {9, 14},         // stem
                            {7, 15}, {11, 15},        // base
                            {3, 9}, {14, 9}};         // cup ends
  // Corners, the gap between body and cup, and points beside the base must stay fully transparent.
  const QList<QPoint> empty{{1, 1}, {16, 1}, {1, 16}, {16, 16}, {9, 10}, {2, 14}, {15, 14}, {5, 1}};
  for (const QPoint& p : inked) EXPECT_GT(qAlpha(drawn.pixel(p)), 100) << p.x() << "," << p.y();
  for (const QPoint& p : empty) EXPECT_EQ(qAlpha(drawn.pixel(p)), 0) << p.x() << "," << p.y();
  // The centre of the body must be exactly the requested colour, not an antialiased blend.
  EXPECT_EQ(drawn.pixelColor(9, 5), QColor(Qt::black)) << "the body is filled solid in the one colour";
}

TEST(StatusIcons, EveryStateHasItsOwnImage) {
  const QList<AppState> states = everyState();
  QList<QImage> images;
  for (const AppState& state : states) {
    const QIcon icon = iconForState(state);
    // The themed icon must exist, but the uniqueness check below uses the drawn fallback, whose
    // pixels do not depend on an installed theme.
    ASSERT_FALSE(icon.isNull()) << state.index();
    images << image(fallbackIconForState(state));
    EXPECT_FALSE(images.last().isNull());
  }
  for (int a = 0; a < images.size(); ++a) {
    for (int b = a + 1; b < images.size(); ++b) {
      // Only the pair (2, 4), linked and uploaded, may be pixel-identical; every other pair of
      // states must differ.
      const bool bothSuccess = (a == 2 && b == 4);  // linked and uploaded share the check mark
      EXPECT_EQ(images[a] == images[b], bothSuccess) << a << " vs " << b;
    }
  }
}

// The icon as a tray host draws it: on its panel, at 22 px.
QImage onPanel(const QIcon& icon, const QColor& panel) {
  // An opaque RGB32 bar, so any pixel the icon leaves uncovered equals the panel colour exactly,
  // which the coverage count below relies on.
  QImage bar(22, 22, QImage::Format_RGB32);
  bar.fill(panel);
  QPainter painter(&bar);
  icon.paint(&painter, bar.rect());
  return bar;
}

TEST(StatusIcons, EveryPictureStandsOutOnLightAndDarkPanelsWhateverTheStyle) {
  const QPalette lightStyle = QGuiApplication::palette();
  const struct {
    const char* panel;
    QColor colour;
  } panels[]{{"light (Breeze)", QColor(0xef, 0xf0, 0xf1)},
             {"dark (Breeze)", QColor(0x31, 0x36, 0x3b)},
             {"black (GNOME's top bar)", Qt::black}};
  // The icons take their ink from the palette, so each state is checked under both the light and
  // the dark palette on each of three panels.
  for (const QPalette& style : {lightStyle, ui::darkPalette()}) {
    QGuiApplication::setPalette(style);
    for (const AppState& state : everyState()) {
      for (const auto& panel : panels) {
        // Of what the icon covers, the share that differs from the panel by
        // at least 4.5:1: the outline a person sees.
        const QImage drawn = onPanel(iconForState(state), panel.colour);
        int covered = 0, readable = 0;
        for (int y = 0; y < 22; ++y) {
          for (int x = 0; x < 22; ++x) {
            // Pixels still equal to the panel colour are not part of the icon and are left out of
            // both counts.
            if (drawn.pixel(x, y) == panel.colour.rgb()) continue;
            ++covered;
            if (ui::contrastRatio(drawn.pixelColor(x, y), panel.colour) >= 4.5) ++readable;
          }
        }
        // A filled disc on a panel of its own tone reads by its rim and its mark.
        EXPECT_GE(readable, covered / 5) << symbolicIconName(state).toStdString() << " on " << panel.panel
                                         << (style == lightStyle ? ", light style" : ", dark style");
      }
    }
  }
  // Restores the light palette so later tests see the colours they expect.
  QGuiApplication::setPalette(lightStyle);
}

TEST(StatusIcons, RecordingKeepsItsRedDotAndAFailureIsARedWarning) {
  const QImage recording = image(iconForState(state::Recording{}));
  // The recording dot is painted in the exact system red, whatever the palette.
  EXPECT_EQ(recording.pixelColor(14, 14), ui::systemRed()) << "the dot";
  // The microphone body takes the palette's WindowText colour.
  EXPECT_EQ(recording.pixelColor(9, 5), QGuiApplication::palette().color(QPalette::WindowText)) << "the microphone";
  const QImage failed = image(iconForState(state::Failed{u"x"_s, u"/tmp/a.m4a"_s, {}, u"T"_s}));
  const QColor base = failed.pixelColor(9, 15);
  EXPECT_EQ(base.hslHue(), ui::systemRed().hslHue()) << "the triangle's base is red";
  // Saturation is on Qt's 0–255 scale, so above 200 means a strong red rather than a greyish one.
  EXPECT_GT(base.hslSaturation(), 200);
}

TEST(StatusIcons, SymbolMarksAreCutOutOfTheShapeNotOutOfTheHostsPanel) {
  // An XEmbed tray paints the icon straight onto its own background.
  const QImage bar = onPanel(fallbackIconForState(state::UploadSuccess{}), Qt::white);
  // Light inside the check mark means the white bar shows through, so the mark is a hole in the
  // shape, not paint in some panel colour.
  EXPECT_GT(qGray(bar.pixel(12, 11)), 200) << "inside the check mark";
  EXPECT_LT(qGray(bar.pixel(4, 11)), 100) << "the filled circle";
}

#ifdef VELTO_WITH_XDG_ICON_THEME
// Set at build time; when on, iconForState returns a named theme icon and that theme's installed
// SVGs are checked too.
constexpr bool withIconTheme = true;
#else
constexpr bool withIconTheme = false;  // the drawn pictures alone
#endif

TEST(StatusIcons, EachStateIsNamedAfterItsSymbolicIconWhichTheIconThemeHas) {
  // Where the installed symbolic SVGs are expected: the scalable status folder of the hicolor
  // theme under the user's writable data location.
  const QString theme = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                        u"/icons/hicolor/scalable/status/"_s;
  for (const AppState& state : everyState()) {
    const QString name = symbolicIconName(state);
    ASSERT_TRUE(name.startsWith(u"velto-"_s) && name.endsWith(u"-symbolic"_s)) << name.toStdString();
    const QByteArray svg = symbolicIconSvg(name);
    ASSERT_FALSE(svg.isEmpty()) << name.toStdString();
    // Fallback icons are drawn, so they carry no theme name.
    EXPECT_EQ(fallbackIconForState(state).name(), QString());
    EXPECT_EQ(iconForState(state).name(), withIconTheme ? name : QString());
    if (!withIconTheme) continue;
    QFile installed(theme + name + u".svg"_s);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly)) << installed.fileName().toStdString();
    // The installed file must be byte-identical to the SVG built in, so the theme and the program
    // never show different pictures.
    EXPECT_EQ(installed.readAll(), svg);
  }
}

// The symbolic icons as GTK hosts draw them: librsvg with GTK's stylesheet,
// which forces the fill of every shape to the panel's text colour (a stroke
// would stay as drawn, overlapping shapes of opposite winding would cancel).
QImage asGtkDrawsIt(const QByteArray& svg, int size) {
  // The extra style block is added only where the SVG already has a closing style tag; without
  // one, replace leaves the SVG unchanged.
  QByteArray recoloured = svg;
  recoloured.replace("</style>",
                     "</style><style>rect,circle,path { fill: #000000 !important; } "
                     ".error { fill: #cc0000 !important; }</style>");
  QProcess rsvg;
  // rsvg-convert reads the SVG from standard input and writes a PNG of size × size to standard
  // output.
  rsvg.start(u"rsvg-convert"_s, {u"-w"_s, QString::number(size), u"-h"_s, QString::number(size)});
  // A null image is returned when the program cannot start within 5 s or fails to finish with exit
  // code 0 within 10 s; the caller's size check turns that into a failure.
  if (!rsvg.waitForStarted(5000)) return {};
  rsvg.write(recoloured);
  rsvg.closeWriteChannel();
  if (!rsvg.waitForFinished(10000) || rsvg.exitCode() != 0) return {};
  return QImage::fromData(rsvg.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_ARGB32);
}

TEST(StatusIcons, TheSymbolicIconsShowTheSamePictureAsTheDrawnOnes) {
  constexpr int size = 64;
  const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
  const QColor rim = QGuiApplication::palette().color(QPalette::Window);
  for (const AppState& state : everyState()) {
    const QString name = symbolicIconName(state);
    const QImage symbolic = asGtkDrawsIt(symbolicIconSvg(name), size);
    // A null image has size 0×0, so this also reports a missing or failing rsvg-convert.
    ASSERT_EQ(symbolic.size(), QSize(size, size)) << "rsvg-convert could not draw " << name.toStdString();
    const QImage drawn =
        fallbackIconForState(state).pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The picture is what is drawn in ink (or red), not the rim around it.
    const auto isInk = [&](const QColor& c) {
      // A pixel counts as ink when mostly opaque and either strongly saturated (the red marks) or
      // closer in contrast to the ink colour than to the rim colour.
      return c.alpha() > 128 && (c.hslSaturation() > 128 || ui::contrastRatio(c, ink) < ui::contrastRatio(c, rim));
    };
    int both = 0, either = 0;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const bool inSymbolic = qAlpha(symbolic.pixel(x, y)) > 128;
        const bool inDrawn = isInk(drawn.pixelColor(x, y));
        both += inSymbolic && inDrawn;
        either += inSymbolic || inDrawn;
      }
    }
    // Pixels inked in both renderings divided by pixels inked in either; above 0.85 means the two
    // pictures largely overlap.
    EXPECT_GT(double(both) / either, 0.85) << name.toStdString();
  }
}

class TrayItemTest : public ::testing::Test {
 protected:
  // timing() is shared across tests, so any delay a test changes is reset to its defaults here.
  void TearDown() override { timing() = Timing{}; }
  // Declared first because the view and the tray are built from it, and members are constructed in
  // declaration order.
  StatusPanel panel;
  test::PanelView ui{panel};
  TrayItem tray{panel};
};

TEST_F(TrayItemTest, StartsWithTheMicrophone) {
  EXPECT_EQ(tray.trayIcon()->objectName(), u"trayButton"_s);
  // Before any update the tray shows the Ready picture and no title.
  EXPECT_EQ(image(tray.trayIcon()->icon()), image(iconForState(state::Ready{})));
  EXPECT_EQ(tray.title(), QString());
}

TEST_F(TrayItemTest, UpdateUIShowsTheStateIconAndPassesTheStateToThePanel) {
  for (const AppState& state : everyState()) {
    tray.updateUI(state, std::nullopt, u"Sync"_s);
    EXPECT_EQ(image(tray.trayIcon()->icon()), image(iconForState(state))) << state.index();
    // The cancel button is visible only while recording.
    EXPECT_EQ(ui.cancelButton->isVisibleTo(&panel), std::holds_alternative<state::Recording>(state));
  }
}

TEST_F(TrayItemTest, RecordingTitleIsTheElapsedTimeAndClearsOnLeaving) {
  // The tooltip and the window title change once a minute; the panel's clock every second.
  const TimePoint now = std::chrono::system_clock::now();
  // Each case: time elapsed, the minute text for title and tooltip, and the panel clock. 59.9 s is
  // still "<1 min" and the clock truncates to 00:59; from one hour on, hours and minutes are
  // shown.
  const QList<std::tuple<std::chrono::milliseconds, QString, QString>> cases{
      {59900ms, u"<1 min"_s, u"00:59"_s},
      {3599s, u"59 min"_s, u"59:59"_s},
      {3600s, u"1 h 0 min"_s, u"01:00:00"_s},
      {100h + 5min, u"100 h 5 min"_s, u"100:05:00"_s}};
  for (const auto& [elapsed, minutes, clock] : cases) {
    tray.updateUI(state::Recording{now - elapsed, u"/tmp/a.m4a"_s}, std::nullopt, u"Weekly sync"_s, now);
    // The tray title is the minute text with a leading space.
    EXPECT_EQ(tray.title(), u" "_s + minutes);
    EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Recording "_s + minutes + u" · Weekly sync"_s);
    EXPECT_EQ(panel.windowTitle(), u"Velto — Recording "_s + minutes) << "a shared screen shows no meeting title";
    EXPECT_EQ(ui.durationLabel->text(), clock);
  }
  tray.updateUI(state::Recording{now - 1s, u"/tmp/a.m4a"_s}, std::nullopt, u"Weekly sync"_s, now);
  // Started 1 s before now and shown 60 s after it: 61 s, so "1 min" and 01:01.
  tray.showElapsed(now + 60s);
  EXPECT_EQ(tray.title(), u" 1 min"_s);
  EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Recording 1 min · Weekly sync"_s);
  EXPECT_EQ(ui.durationLabel->text(), u"01:01"_s);

  // Paused: the clock holds the time recorded, less every pause.
  tray.updateUI(state::Recording{now - 10min, u"/tmp/a.m4a"_s, now - 2min, 1min}, std::nullopt, u"Weekly sync"_s, now);
  // Five minutes later the text still reads 7 min, because time spent paused does not count.
  tray.showElapsed(now + 5min);
  EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Paused 7 min · Weekly sync"_s);
  EXPECT_EQ(panel.windowTitle(), u"Velto — Paused 7 min"_s);
  EXPECT_EQ(ui.durationLabel->text(), u"07:00"_s);
  // Resumed with 3 min of pauses in all: 10 − 3 = 7 min as of now.
  tray.updateUI(state::Recording{now - 10min, u"/tmp/a.m4a"_s, std::nullopt, 3min}, std::nullopt, u"Weekly sync"_s, now);
  EXPECT_EQ(tray.title(), u" 7 min"_s) << "resumed after a pause of three minutes in all";

  // Leaving Recording clears the title and puts the panel clock back to zero.
  tray.updateUI(state::Uploading{}, std::nullopt, {}, now);
  EXPECT_EQ(tray.title(), QString());
  EXPECT_EQ(ui.durationLabel->text(), u"00:00"_s);
}

TEST_F(TrayItemTest, TheTooltipSaysTheStateInWords) {
  const TimePoint now = std::chrono::system_clock::now();
  const QList<std::pair<AppState, QString>> cases{
      {state::NotConfigured{u"Starting..."_s}, u"Velto — Not linked"_s},
      {state::Linking{u"ABCD"_s, u"dev"_s, now}, u"Velto — Linking"_s},
      {state::LinkSuccess{u"ada@example.com"_s}, u"Velto — Linked"_s},
      {state::Recording{now, u"/tmp/a.m4a"_s}, u"Velto — Recording <1 min"_s},
      {state::UploadSuccess{u"T"_s}, u"Velto — Uploaded"_s},
      {state::Failed{u"x"_s, u"/tmp/a.m4a"_s, now, u"T"_s}, u"Velto — Upload failed"_s},
      {state::Ready{}, u"Velto — Ready"_s},
      {state::Uploading{}, u"Velto — Uploading"_s}};
  for (const auto& [state, text] : cases) {
    tray.updateUI(state, std::nullopt, {}, now);
    EXPECT_EQ(tray.trayIcon()->toolTip(), text);
    EXPECT_EQ(panel.windowTitle(), text) << "a window without a tray says it too";
  }
  // 420 of 1000 gives 42 %.
  tray.showUploadProgress(420, 1000);
  EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Uploading 42 %"_s);
  // A total of 0 must give 0 % instead of dividing by zero.
  tray.showUploadProgress(0, 0);  // nothing known yet
  EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Uploading 0 %"_s);
  tray.updateUI(state::Uploading{}, std::nullopt, {}, now);  // a new upload starts from nothing
  tray.updateUI(state::Ready{}, std::nullopt, {}, now);
  tray.updateUI(state::Uploading{}, std::nullopt, {}, now);
  // After going through Ready, the new upload's tooltip carries no percentage from the previous
  // one.
  EXPECT_EQ(tray.trayIcon()->toolTip(), u"Velto — Uploading"_s);
}

TEST_F(TrayItemTest, TwoClicksOpenAndCloseThePanel) {
  tray.trayIconClicked();
  EXPECT_TRUE(panel.isVisible());
  // A second click on the icon closes the open panel; a third opens it again.
  tray.trayIconClicked();
  EXPECT_FALSE(panel.isVisible());
  tray.trayIconClicked();
  EXPECT_TRUE(panel.isVisible());
}

TEST_F(TrayItemTest, TheClickThatClosedThePopupDoesNotReopenIt) {
  // Clicks arriving within 100 ms of the popup closing are ignored.
  timing().trayClickAfterPopupClose = 100ms;
  panel.showAt(QRect(), QPoint(50, 5));
  ASSERT_TRUE(panel.isPopup());
  // Hiding the popup here stands in for the outside click that closes it.
  panel.hide();  // what an outside click on the icon does to the popup
  tray.trayIconClicked();
  EXPECT_FALSE(panel.isVisible());
  // After 150 ms, past the 100 ms window, the next click opens the panel again.
  QTest::qWait(150);
  tray.trayIconClicked();
  EXPECT_TRUE(panel.isVisible());
}

TEST_F(TrayItemTest, ControlShiftRTogglesRecordingFromThePanel) {
  int toggles = 0;
  QObject::connect(&tray, &TrayItem::toggleRecordingRequested, [&] { ++toggles; });
  EXPECT_EQ(tray.toggleRecordingAction()->text(), u"Toggle Recording"_s);
  EXPECT_EQ(tray.toggleRecordingAction()->shortcut(), QKeySequence(u"Ctrl+Shift+R"_s));
  panel.showAsWindow();
  // The window must be active before key clicks reach its shortcuts.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  QTest::keyClick(&panel, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(toggles, 1);
  // Ctrl+R without Shift must not toggle.
  QTest::keyClick(&panel, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(toggles, 1);
}

TEST_F(TrayItemTest, WithoutASystemTrayThePanelIsAnOrdinaryWindow) {
  ASSERT_FALSE(tray.hasSystemTray());  // the offscreen platform has none
  test::LogCapture log;
  tray.show();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_FALSE(panel.isPopup());
  EXPECT_EQ(panel.windowTitle(), u"Velto — Not linked"_s);
  // The message is logged at info level under the tray's logging category.
  EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.Tray"_s, u"No system tray available — showing the panel as a window"_s))
      << log.dump().toStdString();
}

TEST_F(TrayItemTest, WithoutATrayTheWindowIsTheProgram) {
  ASSERT_FALSE(tray.hasSystemTray());
  ASSERT_FALSE(tray.panelIsPopup());
  int quits = 0;
  QObject::connect(&tray, &TrayItem::quitRequested, [&] { ++quits; });
  tray.show();
  ASSERT_TRUE(panel.isVisible());

  // Start Recording and a finished upload leave it where it is.
  tray.dismissPanel();
  EXPECT_TRUE(panel.isVisible());
  // A second launch (or a notification) shows it, never closes it.
  tray.showPanel();
  // Repeated calls never toggle the panel closed; they also bring it back from minimised.
  tray.showPanel();
  EXPECT_TRUE(panel.isVisible());
  panel.showMinimized();
  tray.showPanel();
  EXPECT_FALSE(panel.isMinimized());

  // Closing it is quitting; the coordinator decides (and asks while recording).
  EXPECT_FALSE(panel.close());
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(panel.isVisible());
}

TEST(TrayMenu, FollowsTheStateAndCallsBack) {
  TrayMenu menu;
  QStringList called;
  QObject::connect(&menu, &TrayMenu::startRequested, [&] { called << u"start"_s; });
  QObject::connect(&menu, &TrayMenu::stopRequested, [&] { called << u"stop"_s; });
  QObject::connect(&menu, &TrayMenu::pauseRequested, [&] { called << u"pause"_s; });
  QObject::connect(&menu, &TrayMenu::resumeRequested, [&] { called << u"resume"_s; });
  QObject::connect(&menu, &TrayMenu::showRequested, [&] { called << u"show"_s; });
  QObject::connect(&menu, &TrayMenu::retryUploadRequested, [&] { called << u"retry"_s; });
  QObject::connect(&menu, &TrayMenu::uploadWaitingRequested, [&] { called << u"upload"_s; });
  QObject::connect(&menu, &TrayMenu::openRecordingsFolderRequested, [&] { called << u"folder"_s; });
  QObject::connect(&menu, &TrayMenu::openMeetingsPageRequested, [&] { called << u"page"_s; });
  QObject::connect(&menu, &TrayMenu::startAtLoginToggled, [&](bool on) { called << (on ? u"login on"_s : u"login off"_s); });
  QObject::connect(&menu, &TrayMenu::settingsRequested, [&] { called << u"settings"_s; });
  QObject::connect(&menu, &TrayMenu::quitRequested, [&] { called << u"quit"_s; });

  QStringList texts;
  for (QAction* action : menu.menu()->actions())
    if (!action->isSeparator()) texts << action->text();
  // Separators are skipped; this is the full menu in display order.
  EXPECT_EQ(texts, (QStringList{u"Start Recording"_s, u"Pause"_s, u"Show Velto"_s, u"Retry Upload"_s, u"Upload Waiting Recordings"_s,
                                u"Open Recordings Folder"_s, u"Open Meetings Page"_s, u"Start at Login"_s,
                                u"Settings…"_s, u"Quit"_s}));

  // Ready, 2 waiting recordings, start-at-login unchecked: Start is enabled, Retry hidden, and
  // Upload Waiting shown and enabled.
  menu.update(state::Ready{}, 2, true, false);
  EXPECT_TRUE(menu.startStopAction->isEnabled());
  EXPECT_FALSE(menu.retryUploadAction->isVisible());
  EXPECT_TRUE(menu.uploadWaitingAction->isVisible());
  EXPECT_TRUE(menu.uploadWaitingAction->isEnabled());
  EXPECT_TRUE(menu.openMeetingsPageAction->isVisible());
  EXPECT_FALSE(menu.startAtLoginAction->isChecked());
  // Triggering every visible action shows which are hidden: Pause and Retry are missing from the
  // result. The unchecked Start at Login toggles on, hence "login on".
  for (QAction* action : menu.menu()->actions())
    if (!action->isSeparator() && action->isVisible()) action->trigger();
  EXPECT_EQ(called, (QStringList{u"start"_s, u"show"_s, u"upload"_s, u"folder"_s, u"page"_s, u"login on"_s,
                                 u"settings"_s, u"quit"_s}));

  called.clear();
  menu.update(state::Recording{}, 2, true, true);
  // A single & in Qt action text marks the next character as a shortcut key, so && shows one
  // ampersand.
  EXPECT_EQ(menu.startStopAction->text(), u"Stop && Upload"_s) << "a lone & would underline the space";
  // Waiting recordings cannot be uploaded while recording.
  EXPECT_FALSE(menu.uploadWaitingAction->isEnabled());
  EXPECT_TRUE(menu.startAtLoginAction->isChecked());
  // While recording, the start/stop action emits stop, not start.
  menu.startStopAction->trigger();
  ASSERT_TRUE(menu.pauseAction->isVisible());
  menu.pauseAction->trigger();
  // A Recording with a paused time turns Pause into Resume, and triggering it emits resume.
  menu.update(state::Recording{TimePoint{}, QString(), TimePoint{}}, 2, true, true);
  EXPECT_EQ(menu.pauseAction->text(), u"Resume"_s);
  menu.pauseAction->trigger();
  EXPECT_EQ(called, (QStringList{u"stop"_s, u"pause"_s, u"resume"_s}));

  // A failed upload never stands in the way of the next meeting.
  called.clear();
  const TimePoint now = std::chrono::system_clock::now();
  // After a failed upload, Start stays enabled and Retry is offered.
  menu.update(state::Failed{u"Server error 500"_s, u"/tmp/a.m4a"_s, now, u"T"_s}, 1, true, false);
  EXPECT_EQ(menu.startStopAction->text(), u"Start Recording"_s);
  EXPECT_TRUE(menu.startStopAction->isEnabled());
  EXPECT_TRUE(menu.retryUploadAction->isVisible());
  menu.startStopAction->trigger();
  menu.retryUploadAction->trigger();
  EXPECT_EQ(called, (QStringList{u"start"_s, u"retry"_s}));
  // With the extra flag set on Failed, Retry is hidden.
  menu.update(state::Failed{u"Unlinked"_s, u"/tmp/a.m4a"_s, now, u"T"_s, true}, 1, true, false);
  EXPECT_FALSE(menu.retryUploadAction->isVisible()) << "the key would be refused again: re-link first";

  // While uploading, with nothing waiting and the third argument false, Start is disabled, and
  // Upload Waiting and Open Meetings Page are hidden.
  menu.update(state::Uploading{}, 0, false, false);
  EXPECT_EQ(menu.startStopAction->text(), u"Start Recording"_s);
  EXPECT_FALSE(menu.startStopAction->isEnabled());
  EXPECT_FALSE(menu.uploadWaitingAction->isVisible());
  EXPECT_FALSE(menu.openMeetingsPageAction->isVisible());
}

}  // namespace
}  // namespace velto
