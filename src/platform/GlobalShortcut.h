#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velto {

// The one desktop-wide shortcut: "Start or stop recording", from anywhere.
// Desktops offer it in different ways, each a Kind; the settings window
// shows and changes it, and the coordinator decides when to bind it.
class GlobalShortcut : public QObject {
  Q_OBJECT

 public:
  enum class Kind {
    // The XDG desktop portal's GlobalShortcuts: the desktop holds the key
    // (asking the user about it) and tells Velto when it is pressed.
    portal,
    // A key in the desktop's own settings runs `velto --toggle` (GNOME's
    // custom keybindings).
    keybinding,
    // Nothing Velto can set up: the user binds `velto --toggle` by hand.
    command,
  };

  // How the shortcut is known to the desktop.
  static inline const QString id = QStringLiteral("toggle-recording");
  static inline const QString description = QStringLiteral("Start or stop recording");

  using QObject::QObject;

  virtual Kind kind() const = 0;
  // The key as the desktop names it ("Ctrl+Alt+R"; empty when the user set
  // none); nothing while the desktop holds no shortcut of Velto's.
  virtual std::optional<QString> trigger() const = 0;

  // Makes a binding of an earlier start work again (a portal's shortcuts
  // belong to a session, made anew at each start); binds it where the
  // desktop has lost it.
  virtual void resume() {}
  // Binds the shortcut; the desktop may ask the user first. Ends in bound() or failed().
  virtual void bind() = 0;
  // Lets the user pick another key, where the desktop can.
  virtual void change() {}
  // Velto holds no shortcut any more.
  virtual void remove() = 0;

  // trigger() may have changed.
  Q_SIGNAL void changed();
  // A bind() ended: `held` says whether the desktop holds the shortcut (not: the user declined).
  Q_SIGNAL void bound(bool held);
  // A bind() the desktop said yes to, holding nothing all the same: this
  // desktop cannot bind a shortcut for Velto this way (KDE 5.27's portal, for
  // a program outside a sandbox), and another way must serve.
  Q_SIGNAL void cannotHold();
  // The key was pressed (a portal says so; a keybinding runs the command instead).
  Q_SIGNAL void activated();
  // What the desktop could not do, as a sentence for the user.
  Q_SIGNAL void failed(const QString& reason);
};

using FoundGlobalShortcut = std::function<void(std::unique_ptr<GlobalShortcut> shortcut)>;

// Finds out how this desktop binds a shortcut: the portal where the session
// bus has its GlobalShortcuts, else GNOME's custom keybindings on GNOME,
// else the command to bind by hand. `found`
// runs on the main thread while `context` lives, with nothing in a build
// that no key can reach (no control bus for `velto --toggle`).
// `program` is this program's path.
void findGlobalShortcut(QObject* context, const QString& program, FoundGlobalShortcut found);

// The line that toggles recording in the running program: `program` quoted
// for a shell where it needs to be, then --toggle.
QString toggleCommand(const QString& program);

// GNOME's custom keybinding running `command`; nothing where the desktop is
// not GNOME (XDG_CURRENT_DESKTOP: no settings daemon runs the keybinding
// there), GNOME's media-keys settings schema is not installed, or the build
// has no GSettings.
std::unique_ptr<GlobalShortcut> makeGnomeKeybinding(const QString& command);

// The command shown for binding by hand: nothing to set up, so never bound.
std::unique_ptr<GlobalShortcut> makeCommandShortcut();

}  // namespace velto
