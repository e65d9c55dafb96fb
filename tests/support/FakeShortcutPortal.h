#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QVariantMap>

#include <memory>

namespace velto::test {

class FakePortalSession;

// The desktop portal's GlobalShortcuts on its own connection to the test's
// session bus, as org.freedesktop.portal.Desktop. Like a real portal it keeps
// the shortcuts an application bound, by id, beyond its sessions: a new
// session holds them from the start (ListShortcuts lists them, Activated
// reaches it), and binding a known id again asks the user nothing. Each call
// answers through the Response signal of its request object; a session binds
// once.
class FakeShortcutPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ version)

 public:
  using Shortcuts = QList<QPair<QString, QVariantMap>>;

  explicit FakeShortcutPortal(uint version = 1);
  ~FakeShortcutPortal() override;
  bool isRegistered() const { return m_registered; }
  uint version() const { return m_version; }

  // What was asked of it.
  int sessionsCreated() const { return m_sessionsCreated; }
  int bindCalls() const { return m_bindCalls; }
  int bindDialogs() const { return m_bindDialogs; }  // binds that showed the user a new shortcut
  int listCalls() const { return m_listCalls; }
  int configureCalls() const { return m_configureCalls; }
  int openSessions() const { return int(m_sessions.size()); }
  // The shortcuts it keeps for the application: id and trigger description.
  const QMap<QString, QString>& kept() const { return m_triggers; }

  // How it answers a bind that would show the user a dialog: 0 bound, 1 the user cancelled.
  uint dialogAnswer = 0;
  // A portal that cannot hold a shortcut for this program (KDE 5.27's, for a
  // program outside a sandbox: no application id): it answers every bind
  // with success and no shortcuts.
  bool holdsNothing = false;
  // The key the user picks in ConfigureShortcuts' dialog.
  QString configuredTrigger = QStringLiteral("Ctrl+Shift+F9");

  // The user pressed the key bound to `id`: Activated to every open session.
  void activate(const QString& id);
  // The portal lost what the application had bound (another machine's settings, say).
  void forget() { m_triggers.clear(); }
  // A session ended: Close, or its application gone.
  void closeSession(const QString& path);

 public Q_SLOTS:
  QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message);
  QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const velto::test::FakeShortcutPortal::Shortcuts& shortcuts,
                                const QString& parentWindow, const QVariantMap& options, const QDBusMessage& message);
  QDBusObjectPath ListShortcuts(const QDBusObjectPath& session, const QVariantMap& options, const QDBusMessage& message);
  void ConfigureShortcuts(const QDBusObjectPath& session, const QString& parentWindow, const QVariantMap& options);

 private:
  // The request object's path for a call from `message` with `options`, and
  // its Response, sent once the call has been answered.
  QDBusObjectPath answerLater(const QDBusMessage& message, const QVariantMap& options, uint response, QVariantMap results);
  QVariant describedShortcuts() const;

  QDBusConnection m_connection;
  uint m_version;
  bool m_registered = false;
  QMap<QString, QString> m_triggers;
  QMap<QString, std::shared_ptr<FakePortalSession>> m_sessions;  // open sessions by handle
  QList<QString> m_boundSessions;                                 // sessions that have bound
  int m_sessionsCreated = 0;
  int m_bindCalls = 0;
  int m_bindDialogs = 0;
  int m_listCalls = 0;
  int m_configureCalls = 0;
};

}  // namespace velto::test
