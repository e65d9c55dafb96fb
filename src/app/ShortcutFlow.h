#pragma once

#include "config/ConfigLoader.h"
#include "platform/GlobalShortcut.h"
#include "ui/SettingsWindow.h"

#include <QObject>

#include <functional>
#include <memory>

namespace velto {

// The desktop-wide "Start or stop recording" shortcut: bound once, at the
// first start while linked, where the desktop asks the user itself (the
// portal); made to work again at every later start; added, changed and
// removed from the settings window. state.toml's `global_shortcut` says
// what became of it ("bound", or "off" once declined or removed), so a
// restart never binds it a second time. Main thread only.
class ShortcutFlow : public QObject {
  Q_OBJECT

 public:
  // How the desktop binds a shortcut, found once (findGlobalShortcut, or a test's).
  using Finder = std::function<void(QObject* context, const QString& program, FoundGlobalShortcut found)>;

  ShortcutFlow(ConfigLoader configLoader, const Finder& find, QObject* parent = nullptr);
  ~ShortcutFlow() override;

  // Linked and ready: binds the shortcut the first time, or makes an earlier
  // binding work again; once per run (at once, or as soon as the desktop's
  // way is known).
  void setUp();
  // What the settings window shows.
  ShortcutView view() const;

  // From the settings window.
  void add();
  void change();
  void remove();

  // The shortcut was pressed: start or stop, as the tray menu does.
  Q_SIGNAL void toggleRequested();
  // view() changed.
  Q_SIGNAL void changed();
  // What the desktop could not do, for the settings window.
  Q_SIGNAL void failed(const QString& reason);

 private:
  void found(std::unique_ptr<GlobalShortcut> shortcut);
  void useAnotherWay();
  void setUpNow();
  void remember(const QString& what);

  ConfigLoader m_configLoader;
  std::unique_ptr<GlobalShortcut> m_shortcut;  // none until found, or where no key can reach Velto
  bool m_setUpWanted = false;
  bool m_setUpDone = false;
};

}  // namespace velto
