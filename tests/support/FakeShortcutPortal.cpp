/*
 * Imitates the GlobalShortcuts portal on a connection of its own to the session bus. Each call
 * builds a request path from the caller's unique name and its handle_token, and returns that path
 * at once. The Response signal is only posted to the event loop, so it goes out after the reply.
 * CreateSession exports a FakePortalSession per handle. The bind, list and configure calls read
 * and write m_triggers, which outlives every session. activate and ConfigureShortcuts signal open
 * sessions, and counters record each call for tests.
 */
#include "FakeShortcutPortal.h"

#include <QDBusMetaType>
#include <QDateTime>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace velto::test {

namespace {
const QString connectionName = u"velto-fake-shortcut-portal"_s;
const QString service = u"org.freedesktop.portal.Desktop"_s;
const QString path = u"/org/freedesktop/portal/desktop"_s;
const QString interface = u"org.freedesktop.portal.GlobalShortcuts"_s;

// ":1.42" as a path element: "1_42".
QString senderElement(const QDBusMessage& message) {
  // Colons and dots are not allowed in an object path element, so this form gives a valid element.
  QString sender = message.service().mid(1);
  return sender.replace(u'.', u'_');
}

// "CTRL+ALT+r" (a trigger as the portal writes it) as a desktop describes it: "Ctrl+Alt+R".
QString described(const QString& trigger) {
  QStringList parts = trigger.split(u'+');
  // Only the first character of a longer part is kept as given, so "ctrl" stays "ctrl". An empty
  // trigger splits into one empty part and yields an empty string.
  for (QString& part : parts) part = part.size() == 1 ? part.toUpper() : part.left(1) + part.mid(1).toLower();
  return parts.join(u'+');
}
}  // namespace

// A session object: Close ends it.
class FakePortalSession : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

 public:
  FakePortalSession(FakeShortcutPortal& portal, QString handle) : m_portal(portal), m_handle(std::move(handle)) {}

 public Q_SLOTS:
  // The handle is copied into the lambda because closeSession destroys this object, so the lambda
  // must not touch its members.
  void Close() {
    // Not while its own call is being answered: the portal drops the object.
    QTimer::singleShot(0, &m_portal, [portal = &m_portal, handle = m_handle] { portal->closeSession(handle); });
  }

 private:
  // The portal must outlive the session; the portal's destructor unregisters sessions, and its map
  // holds their only shared_ptrs.
  FakeShortcutPortal& m_portal;
  QString m_handle;
};

FakeShortcutPortal::FakeShortcutPortal(uint version)
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)), m_version(version) {
  // These registrations let slots and replies carry Shortcuts, marshalled as an array of (string,
  // dict) structs, a(sa{sv}).
  qDBusRegisterMetaType<QPair<QString, QVariantMap>>();
  qDBusRegisterMetaType<Shortcuts>();
  qRegisterMetaType<Shortcuts>("velto::test::FakeShortcutPortal::Shortcuts");  // the name BindShortcuts is declared with
  // ExportAllProperties publishes the version property that clients read over the bus.
  m_registered = m_connection.registerObject(path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
                 m_connection.registerService(service);
}

FakeShortcutPortal::~FakeShortcutPortal() {
  // Session objects are unregistered first; dropping m_sessions afterwards frees them.
  for (const QString& handle : m_sessions.keys()) m_connection.unregisterObject(handle);
  m_connection.unregisterService(service);
  m_connection.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connectionName);
}

QDBusObjectPath FakeShortcutPortal::CreateSession(const QVariantMap& options, const QDBusMessage& message) {
  ++m_sessionsCreated;
  // For example, caller ":1.42" with token "s1" gives
  // /org/freedesktop/portal/desktop/session/1_42/s1.
  const QString handle =
      path + u"/session/"_s + senderElement(message) + u'/' + options.value(u"session_handle_token"_s).toString();
  auto session = std::make_shared<FakePortalSession>(*this, handle);
  m_connection.registerObject(handle, session.get(), QDBusConnection::ExportAllSlots);
  m_sessions.insert(handle, session);
  // The session handle reaches the client only in the Response results, as a string.
  return answerLater(message, options, 0, {{u"session_handle"_s, handle}});
}

QDBusObjectPath FakeShortcutPortal::BindShortcuts(const QDBusObjectPath& session, const Shortcuts& shortcuts, const QString&,
                                                  const QVariantMap& options, const QDBusMessage& message) {
  ++m_bindCalls;
  if (!m_sessions.contains(session.path()) || m_boundSessions.contains(session.path()))
    return answerLater(message, options, 2, {});  // no such session, or it bound already
  // The session is marked before any other outcome, so a holdsNothing or cancelled bind also uses
  // up its one bind.
  m_boundSessions << session.path();
  // m_triggers is left untouched and no dialog is counted.
  if (holdsNothing) return answerLater(message, options, 0, {{u"shortcuts"_s, QVariant::fromValue(Shortcuts{})}});
  bool asksTheUser = false;
  // A dialog is needed when any requested id is not kept yet. With {"record"} kept, a request for
  // {"record", "pause"} asks; an empty request never does.
  for (const auto& shortcut : shortcuts) asksTheUser = asksTheUser || !m_triggers.contains(shortcut.first);
  if (asksTheUser) {
    ++m_bindDialogs;
    // Returning here stores nothing, so cancelled ids stay unknown and a later bind asks again.
    if (dialogAnswer != 0) return answerLater(message, options, dialogAnswer, {});
  }
  // Only new ids take a trigger, from preferred_trigger through described(). Kept ids keep theirs
  // even when another trigger is preferred now, and a missing preferred_trigger yields an empty
  // description.
  for (const auto& shortcut : shortcuts)
    if (!m_triggers.contains(shortcut.first))
      m_triggers.insert(shortcut.first, described(shortcut.second.value(u"preferred_trigger"_s).toString()));
  // The reply lists every kept shortcut, not only those in this request.
  return answerLater(message, options, 0, {{u"shortcuts"_s, describedShortcuts()}});
}

QDBusObjectPath FakeShortcutPortal::ListShortcuts(const QDBusObjectPath& session, const QVariantMap& options,
                                                  const QDBusMessage& message) {
  ++m_listCalls;
  // The session need not have bound, so a fresh session lists what the application kept earlier.
  if (!m_sessions.contains(session.path())) return answerLater(message, options, 2, {});
  return answerLater(message, options, 0, {{u"shortcuts"_s, describedShortcuts()}});
}

// The user picks `configuredTrigger` for every shortcut of the session.
void FakeShortcutPortal::ConfigureShortcuts(const QDBusObjectPath& session, const QString&, const QVariantMap&) {
  ++m_configureCalls;
  // The call is still counted, but nothing is sent for an unknown session.
  if (!m_sessions.contains(session.path())) return;
  // Every kept id takes configuredTrigger exactly as written, without described().
  for (QString& trigger : m_triggers) trigger = configuredTrigger;
  // Deferred so the signal follows the method's reply.
  QTimer::singleShot(0, this, [this, handle = session.path()] {
    m_connection.send(QDBusMessage::createSignal(path, interface, u"ShortcutsChanged"_s)
                      << QVariant::fromValue(QDBusObjectPath(handle)) << describedShortcuts());
  });
}

void FakeShortcutPortal::activate(const QString& id) {
  if (!m_triggers.contains(id)) return;
  // Every open session is signalled, including sessions that never bound. The timestamp is
  // milliseconds since the epoch, with empty options.
  for (const QString& handle : m_sessions.keys())
    m_connection.send(QDBusMessage::createSignal(path, interface, u"Activated"_s)
                      << QVariant::fromValue(QDBusObjectPath(handle)) << id
                      << quint64(QDateTime::currentMSecsSinceEpoch()) << QVariantMap());
}

void FakeShortcutPortal::closeSession(const QString& handle) {
  m_connection.unregisterObject(handle);
  // Removing the entry drops the last shared_ptr and destroys the session object.
  m_sessions.remove(handle);
}

QDBusObjectPath FakeShortcutPortal::answerLater(const QDBusMessage& message, const QVariantMap& options, uint response,
                                                QVariantMap results) {
  const QString request = path + u"/request/"_s + senderElement(message) + u'/' + options.value(u"handle_token"_s).toString();
  // The results are moved into the lambda. The Response is sent on a later event-loop turn, after
  // the returned request path has reached the caller.
  QTimer::singleShot(0, this, [this, request, response, results = std::move(results)] {
    m_connection.send(QDBusMessage::createSignal(request, u"org.freedesktop.portal.Request"_s, u"Response"_s)
                      << response << results);
  });
  return QDBusObjectPath(request);
}

QVariant FakeShortcutPortal::describedShortcuts() const {
  Shortcuts shortcuts;
  // QMap iterates in key order, so shortcuts are listed sorted by id, each with the same
  // description.
  for (auto kept = m_triggers.cbegin(); kept != m_triggers.cend(); ++kept)
    shortcuts.append({kept.key(), {{u"description"_s, u"Start or stop recording"_s}, {u"trigger_description"_s, kept.value()}}});
  return QVariant::fromValue(shortcuts);
}

}  // namespace velto::test

#include "FakeShortcutPortal.moc"
