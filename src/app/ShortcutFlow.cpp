#include "app/ShortcutFlow.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velto {

namespace {
const QString stateKey = u"global_shortcut"_s;
const QString bound = u"bound"_s;  // the desktop was given it: make it work again at each start
const QString off = u"off"_s;      // declined or removed: only the settings window binds it again

ShortcutView::Way wayOf(GlobalShortcut::Kind kind) {
  switch (kind) {
    case GlobalShortcut::Kind::portal: return ShortcutView::Way::portal;
    case GlobalShortcut::Kind::keybinding: return ShortcutView::Way::keybinding;
    case GlobalShortcut::Kind::command: return ShortcutView::Way::command;
  }
  return ShortcutView::Way::none;
}
}  // namespace

ShortcutFlow::ShortcutFlow(ConfigLoader configLoader, const Finder& find, QObject* parent)
    : QObject(parent), m_configLoader(std::move(configLoader)) {
  const QPointer<ShortcutFlow> self(this);
  find(this, QCoreApplication::applicationFilePath(), [self](std::unique_ptr<GlobalShortcut> shortcut) {
    if (self) self->found(std::move(shortcut));
  });
}

ShortcutFlow::~ShortcutFlow() = default;

void ShortcutFlow::found(std::unique_ptr<GlobalShortcut> shortcut) {
  m_shortcut = std::move(shortcut);
  if (!m_shortcut) return;
  connect(m_shortcut.get(), &GlobalShortcut::activated, this, &ShortcutFlow::toggleRequested);
  connect(m_shortcut.get(), &GlobalShortcut::changed, this, &ShortcutFlow::changed);
  connect(m_shortcut.get(), &GlobalShortcut::failed, this, &ShortcutFlow::failed);
  connect(m_shortcut.get(), &GlobalShortcut::bound, this, [this](bool held) { remember(held ? bound : off); });
  connect(m_shortcut.get(), &GlobalShortcut::cannotHold, this, &ShortcutFlow::useAnotherWay);
  if (m_setUpWanted) setUpNow();
  Q_EMIT changed();
}

// The desktop's portal holds nothing for Velto: GNOME's keybinding where it
// has one, else the command to bind by hand, for the rest of this run.
void ShortcutFlow::useAnotherWay() {
  qCInfo(lcShortcut, "The desktop holds no shortcut for Velto: offering another way");
  m_shortcut.release()->deleteLater();  // it is still signalling
  const QString command = toggleCommand(QCoreApplication::applicationFilePath());
  std::unique_ptr<GlobalShortcut> other = makeGnomeKeybinding(command);
  found(other ? std::move(other) : makeCommandShortcut());
}

void ShortcutFlow::setUp() {
  m_setUpWanted = true;
  if (m_shortcut) setUpNow();
}

// Only a portal is bound without a click: the desktop asks the user about
// it. A keybinding lives in the desktop's settings and needs nothing here.
void ShortcutFlow::setUpNow() {
  if (std::exchange(m_setUpDone, true) || m_shortcut->kind() != GlobalShortcut::Kind::portal) return;
  const QString remembered = m_configLoader.loadState().value(stateKey);
  if (remembered == bound) return m_shortcut->resume();
  if (remembered.isEmpty()) {
    qCInfo(lcShortcut, "Asking the desktop for the start-or-stop shortcut");
    m_shortcut->bind();
  }
}

ShortcutView ShortcutFlow::view() const {
  if (!m_shortcut) return {};
  return {wayOf(m_shortcut->kind()), m_shortcut->trigger(), toggleCommand(QCoreApplication::applicationFilePath())};
}

void ShortcutFlow::add() {
  if (m_shortcut) m_shortcut->bind();
}

void ShortcutFlow::change() {
  if (m_shortcut) m_shortcut->change();
}

void ShortcutFlow::remove() {
  if (!m_shortcut) return;
  m_shortcut->remove();
  remember(off);
}

void ShortcutFlow::remember(const QString& what) {
  m_configLoader.saveState({{stateKey, what}});
}

}  // namespace velto
