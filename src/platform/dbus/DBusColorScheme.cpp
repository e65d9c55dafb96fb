/*
 * Follows the desktop's light or dark preference through the portal's Settings interface. follow
 * creates a Listener owned by context, subscribes it to SettingChanged and only then reads the
 * current value, so a change between the two is not lost. Both paths end in the same callback,
 * which can therefore run more than once with the same preference. Without a session bus nothing
 * is created and the callback never runs.
 */
#include "platform/ColorScheme.h"

#include "platform/Log.h"
#include "platform/dbus/Portal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace velto::colorScheme {

namespace {

const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearance = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

// Read answers a variant that older portals wrap in a second one.
QVariant unwrapped(QVariant value) {
  while (value.canConvert<QDBusVariant>()) value = qvariant_cast<QDBusVariant>(value).variant();
  return value;
}

// 1 prefers dark, 2 prefers light, 0 (or anything else) states nothing.
Preference preferenceOf(const QVariant& value) {
  // Example: a reply holding a QDBusVariant around uint 1 unwraps to 1 and gives dark; a value
  // toUInt cannot read becomes 0 and gives none.
  switch (unwrapped(value).toUInt()) {
    case 1: return Preference::dark;
    case 2: return Preference::light;
    default: return Preference::none;
  }
}

// Receives the portal's SettingChanged signal and passes color-scheme on.
class Listener : public QObject {
  Q_OBJECT

 public:
  Listener(QObject* context, std::function<void(Preference)> changed)
      : QObject(context), m_changed(std::move(changed)) {}
  void tell(Preference preference) { m_changed(preference); }

 public Q_SLOTS:
  // SettingChanged(s group, s key, v value).
  void settingChanged(const QDBusMessage& signal) {
    const QVariantList arguments = signal.arguments();
    // Other keys of the appearance group, other groups and signals with another argument count are
    // ignored.
    if (arguments.size() == 3 && arguments[0].toString() == appearance && arguments[1].toString() == colorSchemeKey)
      tell(preferenceOf(arguments[2]));
  }

 private:
  std::function<void(Preference)> m_changed;
};

}  // namespace

void follow(QObject* context, std::function<void(Preference)> changed) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Destroying context deletes the listener and the Read watcher parented to it, so no answer
  // arrives after that.
  auto* listener = new Listener(context, std::move(changed));
  bus.connect(portal::service, portal::path, settingsInterface, u"SettingChanged"_s, listener,
              SLOT(settingChanged(QDBusMessage)));
  QDBusMessage read = QDBusMessage::createMethodCall(portal::service, portal::path, settingsInterface, u"Read"_s);
  read << appearance << colorSchemeKey;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), listener);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, listener, [listener](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
      // A missing portal or setting is not treated as a failure: nothing is reported, and a later
      // SettingChanged can still deliver a preference.
      qCDebug(lcAppDelegate, "No colour scheme from the desktop: %s", VELTO_TEXT(reply.error().message()));
      return;
    }
    listener->tell(preferenceOf(reply.value().variant()));
  });
}

}  // namespace velto::colorScheme

#include "DBusColorScheme.moc"
