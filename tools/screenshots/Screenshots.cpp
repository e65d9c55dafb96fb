// Renders the status panel in every state to PNG files, for the README and for
// review: `make screenshots` writes them to build/screenshots/.
#include "ui/StatusIcons.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusPanel.h"
#include "ui/SystemColors.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// One screenshot of the status panel: the PNG base name, the state handed to showState, and an
// optional step run on the panel afterwards to reach a sub-state that the state alone does not
// show.
struct Shot {
  QString file;
  velto::AppState state;
  std::function<void(velto::StatusPanel&)> after = {};
};

// The panel's control named `name`, as a user finds it on screen.
template <typename Widget>
Widget* control(const velto::StatusPanel& panel, const QString& name) {
  // Finds the child by object name, searching the panel's whole widget tree, which is Qt's default
  // for findChild.
  return panel.findChild<Widget*>(name);
}

void click(const velto::StatusPanel& panel, const QString& button) { control<QPushButton>(panel, button)->click(); }

// Acts as if the user clicked the code label, since the label is not a button that click() could
// drive.
void clickCode(velto::StatusPanel& panel) {
  QLabel* code = control<QLabel>(panel, u"codeLabel"_s);
  const QPointF centre = QRectF(code->rect()).center();
  // Only a left-button release is built. It is placed at the label's centre in local coordinates,
  // and its global position is mapped from that same point.
  QMouseEvent release(QEvent::MouseButtonRelease, centre, code->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers the event at once, so the label has reacted before the after-step returns
  // and the panel is grabbed.
  QCoreApplication::sendEvent(code, &release);
}

}  // namespace

int main(int argc, char** argv) {
  // Falls back to the offscreen platform so the tool runs with no display. A platform set by the
  // caller is left alone.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // An optional first argument replaces the default output folder.
  const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"build/screenshots"_s;
  // mkpath also creates missing parent folders, and succeeds if the folder already exists.
  if (!QDir().mkpath(outDir)) {
    std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(outDir));
    return 1;
  }

  velto::AppConfig config;
  config.email = u"ada@example.com"_s;
  config.server = u"https://app.velto.example"_s;
  // Deadlines and start times are offsets from this instant. A link code ending at now + 10 min is
  // still live, while one ending at now has expired. A recording started at now - 754 s has run 12
  // min 34 s, matching the "12:34" shown for every recording shot.
  const auto now = std::chrono::system_clock::now();
  const QList<velto::Team> teams{{u"t-1"_s, u"Research"_s}, {u"t-2"_s, u"Sales"_s}};
  const QString title = u"Meeting 2026-03-05 14:07"_s;

  // The paused-an-hour shot starts 4354 s ago and pauses 3600 s ago, so 754 s were recorded before
  // the pause, the same as in the other recording shots.
  const QList<Shot> shots{
      {u"1-not-configured"_s, velto::state::NotConfigured{u"Can't reach app.velto.example. Check your connection."_s, true}},
      {u"2-linking"_s, velto::state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now + 10min},
       [](velto::StatusPanel& p) { p.updateCountdown(537); }},
      {u"2-linking-code-expired"_s, velto::state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now},
       [](velto::StatusPanel& p) { p.showCodeExpired(); }},
      {u"2-linking-copied"_s, velto::state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now + 10min},
       [](velto::StatusPanel& p) {
         // Sets the countdown after showState has shown the link code, then clicks the code so the
         // grab shows the panel's response to that click.
         p.updateCountdown(537);
         clickCode(p);
       }},
      {u"3-link-success"_s, velto::state::LinkSuccess{u"ada@example.com"_s}},
      {u"4-recording"_s, velto::state::Recording{now - 754s, u"/tmp/velto-1.m4a"_s},
       [](velto::StatusPanel& p) {
         p.showLevels({u"Built-in Microphone"_s, u"Speakers"_s, -29.0f, -18.0f});
       }},
      {u"4-recording-call-ended"_s, velto::state::Recording{now - 754s, u"/tmp/velto-1.m4a"_s},
       [](velto::StatusPanel& p) {
         // The second level drops from -18 to -70, against -18 in the plain recording shot. It is
         // paired with the auto-stop notice.
         p.showLevels({u"Built-in Microphone"_s, u"Speakers"_s, -29.0f, -70.0f});
         p.showAutoStop(u"The call ended. Stopping in 27 s"_s);
       }},
      {u"4-recording-paused"_s, velto::state::Recording{now - 754s, u"/tmp/velto-1.m4a"_s, now - 120s, 60s},
       [](velto::StatusPanel& p) {
         p.showLevels({u"Built-in Microphone"_s, u"Speakers"_s, -29.0f, -18.0f});
       }},
      {u"4-recording-paused-an-hour"_s, velto::state::Recording{now - 4354s, u"/tmp/velto-1.m4a"_s, now - 3600s},
       [](velto::StatusPanel& p) { p.askAboutLongPause(true); }},
      {u"4-recording-discard"_s, velto::state::Recording{now - 754s, u"/tmp/velto-1.m4a"_s},
       [](velto::StatusPanel& p) { click(p, u"cancelButton"_s); }},
      {u"5-upload-success"_s, velto::state::UploadSuccess{title}},
      {u"6-failed"_s, velto::state::Failed{u"Upload failed: the server did not answer in time."_s, u"/tmp/a.m4a"_s, now, title}},
      {u"6-failed-unlinked"_s,
       velto::state::Failed{u"This device has been unlinked. Re-link to continue."_s, u"/tmp/a.m4a"_s, now, title, true}},
      {u"7-ready"_s, velto::state::Ready{}},
      {u"7-ready-team"_s, velto::state::Ready{}, [](velto::StatusPanel& p) { control<QComboBox>(p, u"visibilityMenu"_s)->setCurrentIndex(1); }},
      {u"7-ready-microphones"_s, velto::state::Ready{},
       [](velto::StatusPanel& p) {
         p.setMicrophones({{u"usb"_s, u"Jabra Evolve2 65 Mono Headset Microphone"_s}, {u"b"_s, u"Built-in Audio"_s}},
                          u"usb"_s);
       }},
      {u"7-ready-call"_s, velto::state::Ready{}, [](velto::StatusPanel& p) { p.showCallOffer(u"Zoom"_s); }},
      {u"7-ready-waiting"_s, velto::state::Ready{}, [](velto::StatusPanel& p) { p.setWaitingRecordings(2); }},
      {u"7-ready-waiting-discard"_s, velto::state::Ready{},
       [](velto::StatusPanel& p) {
         p.setWaitingRecordings(2);
         click(p, u"discardWaitingButton"_s);
       }},
      {u"7-ready-start-failed"_s, velto::state::Ready{},
       [](velto::StatusPanel& p) {
         p.showNotice(u"Failed to start recording: the audio system (PulseAudio or PipeWire) is not running"_s,
                      velto::StatusPanel::Notice::error);
       }},
      {u"7-ready-nothing-recorded"_s, velto::state::Ready{},
       [](velto::StatusPanel& p) { p.showNotice(u"Nothing was recorded."_s); }},
      {u"8-uploading"_s, velto::state::Uploading{}, [](velto::StatusPanel& p) { p.setUploadProgress(42, 100); }},
      {u"9-dark-ready"_s, velto::state::Ready{},
       [](velto::StatusPanel& p) {
         p.setPalette(velto::ui::darkPalette());
         control<QLineEdit>(p, u"speakersField"_s)->clear();  // shows the placeholder
       }},
      {u"9-dark-failed"_s, velto::state::Failed{u"Upload failed: the server did not answer in time."_s, u"/tmp/a.m4a"_s, now, title},
       [](velto::StatusPanel& p) { p.setPalette(velto::ui::darkPalette()); }},
      {u"9-dark-code-expired"_s, velto::state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now},
       [](velto::StatusPanel& p) {
         p.setPalette(velto::ui::darkPalette());
         p.showCodeExpired();
       }},
  };

  for (const Shot& shot : shots) {
    // Each shot gets a fresh panel, so nothing set by one shot's after-step leaks into the next.
    velto::StatusPanel panel;
    panel.applyOrgDefaults(u"personal"_s, u"internal"_s, teams);
    // Only the not-configured and linking states count as unlinked. Every other state is shown
    // with the account config.
    const bool linked = !std::holds_alternative<velto::state::NotConfigured>(shot.state) &&
                        !std::holds_alternative<velto::state::Linking>(shot.state);
    panel.showDetails({title, u"Ada, Grace"_s});
    panel.showState(shot.state, linked ? std::optional(config) : std::nullopt);
    // The elapsed text is fixed rather than computed from `now`, so the image does not depend on
    // when the tool runs.
    if (std::holds_alternative<velto::state::Recording>(shot.state)) panel.showElapsed(u"12:34"_s);
    // Runs last, so its changes overlay whatever showState and the calls before it set up.
    if (shot.after) shot.after(panel);
    // Places the panel as if opened from a 24 × 24 tray icon at x = 1000; the point (1012, 12) is
    // that icon's centre.
    panel.showAt(QRect(1000, 0, 24, 24), QPoint(1012, 12));
    // Lets queued layout and paint work finish before the widget is captured.
    QCoreApplication::processEvents();
    const QString path = QDir(outDir).filePath(shot.file + u".png"_s);
    // grab renders the widget into a pixmap, and save picks PNG from the file suffix. The first
    // failed write stops the run with exit code 1, leaving earlier files in place.
    if (!panel.grab().save(path)) {
      std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
      return 1;
    }
    // Each written path goes to stdout, one per line.
    std::printf("%s\n", qPrintable(path));
  }
  // The settings window, linked (the shortcut bound by the portal) and not
  // (the command to bind by hand), and in the dark theme.
  // Also Unlink asked during a recording, Unlink waiting for a start, and
  // the offer to move waiting recordings to a new folder.
  enum class Asked { nothing, unlink, move };
  struct SettingsShot {
    QString file;
    velto::SettingsView view;
    bool dark;
    // Defaults to nothing. The unlink-while-starting shot relies on this, so it shows the starting
    // window without Unlink pressed.
    Asked asked = Asked::nothing;
  };
  velto::SettingsView linkedView{config.email, config.server, true, u"/home/ada/Meetings"_s, true};
  linkedView.shortcut = {velto::ShortcutView::Way::portal, u"Ctrl+Alt+R"_s, {}};
  velto::SettingsView notLinkedView{std::nullopt, {}, false, u"/home/ada/.local/share/velto/recordings"_s, false};
  notLinkedView.shortcut = {velto::ShortcutView::Way::command, std::nullopt, u"/usr/bin/velto --toggle"_s};
  // Copies of the linked view that differ only in underWay, so the unlink shots match the plain
  // settings shot otherwise.
  velto::SettingsView recordingView = linkedView;
  recordingView.underWay = velto::UnderWay::recording;
  velto::SettingsView startingView = linkedView;
  startingView.underWay = velto::UnderWay::starting;
  const QList<SettingsShot> settings{
      {u"10-settings"_s, linkedView, false},
      {u"10-settings-not-linked"_s, notLinkedView, false},
      {u"10-dark-settings"_s, linkedView, true},
      {u"10-settings-unlink-while-recording"_s, recordingView, false, Asked::unlink},
      {u"10-settings-unlink-while-starting"_s, startingView, false},
      {u"10-settings-move-waiting"_s, linkedView, false, Asked::move},
  };
  for (const auto& [file, view, dark, asked] : settings) {
    velto::SettingsWindow window;
    if (dark) window.setPalette(velto::ui::darkPalette());
    window.showSettings(view);
    // Presses Unlink before show, so the grab captures what the window displays once Unlink is
    // asked for during a recording.
    if (asked == Asked::unlink) window.unlinkButton->click();
    // The offer is made for 3 waiting recordings.
    if (asked == Asked::move) window.offerToMoveWaiting(3);
    window.show();
    QCoreApplication::processEvents();
    const QString path = QDir(outDir).filePath(file + u".png"_s);
    if (!window.grab().save(path)) {
      std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::printf("%s\n", qPrintable(path));
  }
  // The tray icons of the eight states and a paused recording in a row, on
  // a light and a dark bar, drawn for the light style (top two rows) and the dark style.
  const QList<velto::AppState> states{velto::state::NotConfigured{}, velto::state::Linking{},
                                      velto::state::LinkSuccess{},   velto::state::Recording{},
                                      velto::state::UploadSuccess{}, velto::state::Failed{},
                                      velto::state::Ready{},         velto::state::Uploading{},
                                      velto::state::Recording{now, QString(), now}};
  constexpr int cell = 30;
  QPixmap strip(cell * int(states.size()), cell * 4);
  QPainter painter(&strip);
  const QPalette lightStyle = QGuiApplication::palette();
  for (int row = 0; row < 4; ++row) {
    // Even rows get the light bar (0xEE grey) and odd rows the dark bar (0x30 grey), so each style
    // is drawn on both backgrounds.
    painter.fillRect(0, row * cell, strip.width(), cell, row % 2 ? QColor(0x30, 0x30, 0x30) : QColor(0xEE, 0xEE, 0xEE));
    // Rows 0 and 1 use the palette captured before any change, and rows 2 and 3 the dark one. It
    // is set before the row's icons are painted.
    QGuiApplication::setPalette(row < 2 ? lightStyle : velto::ui::darkPalette());
    for (int i = 0; i < states.size(); ++i) {
      // A 22 px icon inset 4 px sits centred in its 30 px cell, because 4 + 22 + 4 = 30.
      velto::fallbackIconForState(states[i]).paint(&painter, QRect(i * cell + 4, row * cell + 4, 22, 22));
    }
  }
  // Puts back the start-up palette after the dark rows changed it.
  QGuiApplication::setPalette(lightStyle);
  // Painting is ended before the pixmap is saved.
  painter.end();
  const QString iconsPath = QDir(outDir).filePath(u"tray-icons.png"_s);
  if (!strip.save(iconsPath)) {
    std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(iconsPath));
    return 1;
  }
  std::printf("%s\n", qPrintable(iconsPath));
  // Exit code 0 is reached only after the panel shots, the settings shots and the icon strip have
  // all been written.
  return 0;
}
