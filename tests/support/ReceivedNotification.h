#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace velto::test {

// A notification as the desktop received it: the arguments of
// org.freedesktop.Notifications.Notify, with the id it answered.
struct ReceivedNotification {
  uint id;  // as answered
  QString appName;
  uint replacesId;
  QString icon;
  QString summary;
  QString body;
  QStringList actions;  // key, label, key, label…; "default" is the click on the notification itself
  QVariantMap hints;
  int timeout;
};

}  // namespace velto::test
