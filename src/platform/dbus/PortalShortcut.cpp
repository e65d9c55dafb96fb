// The shortcut through the XDG desktop portal's GlobalShortcuts, and the
// choice of a way where the desktop has no portal for it.
#include "platform/GlobalShortcut.h"

#include "platform/Log.h"
#include "platform/dbus/Portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;
const QString requestInterface = u"org.freedesktop.portal.Request"_s;
const QString sessionInterface = u"org.freedesktop.portal.Session"_s;
// Ctrl+Alt+R as the portal writes a trigger.
const QString preferredTrigger = u"CTRL+ALT+r"_s;

// The portal's a(sa{sv}): each shortcut's id and its properties.
using Shortcut = QPair<QString, QVariantMap>;
using Shortcuts = QList<Shortcut>;

// Response codes of org.freedesktop.portal.Request.
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;

QDBusConnection bus() { return QDBusConnection::sessionBus(); }

// The object path the portal gives a request made with `token`.
QString requestPath(const QString& token) {
  QString sender = bus().baseService().mid(1);  // ":1.42" -> "1_42"
  sender.replace(u'.', u'_');
  return portal::path + u"/request/"_s + sender + u'/' + token;
}

// Every request and session of this process gets a token of its own.
QString nextToken() {
  static int issued = 0;
  return u"velto%1"_s.arg(++issued);
}

// An object path, sent as `o` or (older portals' session_handle) as `s`.
QString pathIn(const QVariant& value) {
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  return value.toString();
}

// The trigger of Velto's shortcut in a list of shortcuts; nothing when it is not there.
std::optional<QString> triggerIn(const QVariant& shortcuts) {
  if (!shortcuts.canConvert<QDBusArgument>()) return std::nullopt;
  for (const Shortcut& shortcut : qdbus_cast<Shortcuts>(shortcuts.value<QDBusArgument>()))
    if (shortcut.first == GlobalShortcut::id) return shortcut.second.value(u"trigger_description"_s).toString();
  return std::nullopt;
}

// One call answered by the portal later, through the Response signal of a
// request object. It listens before the call is made, at the path the
// handle token predicts, so no answer comes before anyone hears it.
class PortalRequest : public QObject {
  Q_OBJECT

 public:
  using Answered = std::function<void(uint response, const QVariantMap& results)>;

  PortalRequest(QObject* parent, Answered answered) : QObject(parent), m_answered(std::move(answered)) {}

  void listenAt(const QString& path) {
    if (path == m_path) return;
    stopListening();
    m_path = path;
    bus().connect(portal::service, m_path, requestInterface, u"Response"_s, this, SLOT(respond(uint, QVariantMap)));
  }
  const QString& path() const { return m_path; }
  // The call itself failed: answered as the portal's "other error".
  void callFailed() { respond(2, {}); }

 public Q_SLOTS:
  void respond(uint response, const QVariantMap& results) {
    stopListening();
    deleteLater();
    if (const Answered answered = std::exchange(m_answered, {})) answered(response, results);
  }

 private:
  void stopListening() {
    if (!m_path.isEmpty())
      bus().disconnect(portal::service, m_path, requestInterface, u"Response"_s, this, SLOT(respond(uint, QVariantMap)));
  }

  Answered m_answered;
  QString m_path;
};

class PortalShortcut final : public GlobalShortcut {
  Q_OBJECT

 public:
  explicit PortalShortcut(uint version) : m_version(version) {
    bus().connect(portal::service, portal::path, shortcutsInterface, u"Activated"_s, this, SLOT(shortcutActivated(QDBusMessage)));
    bus().connect(portal::service, portal::path, shortcutsInterface, u"ShortcutsChanged"_s, this,
                  SLOT(shortcutsChanged(QDBusMessage)));
  }
  // A session left open would keep the shortcut with the portal for nobody.
  ~PortalShortcut() override { closeSession(); }

  Kind kind() const override { return Kind::portal; }
  std::optional<QString> trigger() const override { return m_trigger; }

  // Each waits for the portal to answer what was asked before (a double
  // click would otherwise open two sessions).
  void resume() override {
    if (!m_asking) openSession([this] { listShortcuts(); });
  }
  void bind() override {
    if (!m_asking) openSession([this] { bindShortcuts(); });
  }
  // Version 2 has the desktop's own dialog for a session's shortcuts; an
  // older portal is asked to bind them again, in a new session (a session
  // binds once).
  void change() override {
    if (m_asking) return;
    if (m_version >= 2 && !m_session.isEmpty()) return configureShortcuts();
    bind();
  }
  void remove() override {
    closeSession();
    qCInfo(lcShortcut, "The desktop's shortcut is released");
    setTrigger(std::nullopt);
  }

 public Q_SLOTS:
  // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options).
  void shortcutActivated(const QDBusMessage& signal) {
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || pathIn(arguments[0]) != m_session || arguments[1].toString() != id)
      return;
    qCInfo(lcShortcut, "Shortcut pressed");
    Q_EMIT activated();
  }
  // ShortcutsChanged(o session_handle, a(sa{sv}) shortcuts): the user picked another key.
  void shortcutsChanged(const QDBusMessage& signal) {
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2 || m_session.isEmpty() || pathIn(arguments[0]) != m_session) return;
    setTrigger(triggerIn(arguments[1]));
  }

 private:
  // Calls `method` with `arguments` and then `options` (given a handle
  // token); `answered` gets the portal's answer.
  void request(const QString& method, QVariantList arguments, QVariantMap options, PortalRequest::Answered answered) {
    const QString token = nextToken();
    options.insert(u"handle_token"_s, token);
    auto* request = new PortalRequest(this, [this, answered = std::move(answered)](uint response, const QVariantMap& results) {
      m_asking.clear();
      answered(response, results);
    });
    m_asking = request;
    request->listenAt(requestPath(token));
    QDBusMessage message = QDBusMessage::createMethodCall(portal::service, portal::path, shortcutsInterface, method);
    message.setArguments(arguments << options);
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(message), request);
    connect(watcher, &QDBusPendingCallWatcher::finished, request, [request, method](QDBusPendingCallWatcher* call) {
      call->deleteLater();
      const QDBusPendingReply<QDBusObjectPath> reply = *call;
      if (reply.isError()) {
        qCWarning(lcShortcut, "The portal refused %s: %s", VELTO_TEXT(method), VELTO_TEXT(reply.error().message()));
        return request->callFailed();
      }
      request->listenAt(reply.value().path());  // a portal older than handle tokens names its own
    });
  }

  void openSession(std::function<void()> then) {
    closeSession();
    request(u"CreateSession"_s, {}, {{u"session_handle_token"_s, nextToken()}},
            [this, then = std::move(then)](uint response, const QVariantMap& results) {
              m_session = response == responseSuccess ? pathIn(results.value(u"session_handle"_s)) : QString();
              if (m_session.isEmpty()) return fail(u"The desktop did not open a shortcut session."_s);
              qCDebug(lcShortcut, "Shortcut session %s", VELTO_TEXT(m_session));
              then();
            });
  }

  void closeSession() {
    if (m_session.isEmpty()) return;
    bus().call(QDBusMessage::createMethodCall(portal::service, std::exchange(m_session, {}), sessionInterface, u"Close"_s),
               QDBus::NoBlock);
  }

  // What the desktop already holds for this program; a shortcut it has lost is bound again.
  void listShortcuts() {
    request(u"ListShortcuts"_s, {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
            [this](uint response, const QVariantMap& results) {
              if (response != responseSuccess) return fail(u"The desktop did not list its shortcuts."_s);
              const std::optional<QString> held = triggerIn(results.value(u"shortcuts"_s));
              if (!held) {
                qCInfo(lcShortcut, "The desktop no longer holds the shortcut: binding it again");
                return bindShortcuts();
              }
              setTrigger(held);
            });
  }

  void bindShortcuts() {
    const Shortcuts shortcuts{{id, {{u"description"_s, description}, {u"preferred_trigger"_s, preferredTrigger}}}};
    request(u"BindShortcuts"_s, {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {},
            [this](uint response, const QVariantMap& results) {
              if (response == responseCancelled) {
                qCInfo(lcShortcut, "The shortcut was not bound: the user declined");
                setTrigger(std::nullopt);
                return Q_EMIT bound(false);
              }
              if (response != responseSuccess) return fail(u"The desktop did not bind the shortcut."_s);
              const std::optional<QString> held = triggerIn(results.value(u"shortcuts"_s));
              qCInfo(lcShortcut, "Shortcut bound: %s", held ? VELTO_TEXT(*held) : "not held");
              setTrigger(held);
              Q_EMIT bound(held.has_value());
              if (!held) Q_EMIT cannotHold();
            });
  }

  // No answer: a new key arrives through ShortcutsChanged.
  void configureShortcuts() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(portal::service, portal::path, shortcutsInterface, u"ConfigureShortcuts"_s);
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QString() << QVariantMap();
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
      call->deleteLater();
      if (call->isError()) fail(u"The desktop did not open its shortcut settings."_s);
    });
  }

  void setTrigger(std::optional<QString> trigger) {
    m_trigger = std::move(trigger);
    Q_EMIT changed();
  }

  void fail(const QString& reason) {
    qCWarning(lcShortcut, "%s", VELTO_TEXT(reason));
    Q_EMIT failed(reason);
  }

  uint m_version;
  QString m_session;  // the open session's handle; empty while none
  std::optional<QString> m_trigger;
  QPointer<PortalRequest> m_asking;  // the request the portal has yet to answer
};

// The portal's GlobalShortcuts version, where the session bus has the interface.
void askPortalVersion(QObject* context, std::function<void(std::optional<uint>)> answered) {
  QDBusMessage get = QDBusMessage::createMethodCall(portal::service, portal::path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
  get << shortcutsInterface << u"version"_s;
  auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(get), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [answered = std::move(answered)](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     const QDBusPendingReply<QDBusVariant> reply = *call;
                     if (reply.isError()) {
                       qCDebug(lcShortcut, "No shortcut portal: %s", VELTO_TEXT(reply.error().message()));
                       return answered(std::nullopt);
                     }
                     answered(reply.value().variant().toUInt());
                   });
}

}  // namespace

void findGlobalShortcut(QObject* context, const QString& program, FoundGlobalShortcut found) {
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<Shortcuts>();
  if (!bus().isConnected()) return found(nullptr);  // no session bus: no `velto --toggle` either
  askPortalVersion(context, [program, found = std::move(found)](std::optional<uint> version) {
    if (version) {
      qCDebug(lcShortcut, "Shortcut portal version %u", *version);
      return found(std::make_unique<PortalShortcut>(*version));
    }
    if (auto keybinding = makeGnomeKeybinding(toggleCommand(program))) return found(std::move(keybinding));
    found(makeCommandShortcut());
  });
}

}  // namespace velto

#include "PortalShortcut.moc"
