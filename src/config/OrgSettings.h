#pragma once

#include <QList>
#include <QString>

namespace velto {

// A team the user belongs to; `id` is sent with an upload as team_id.
struct Team {
  QString id;
  QString name;

  bool operator==(const Team&) const = default;
};

// The organisation's defaults for a new recording, as the service names them.
struct OrgSettings {
  QString defaultVisibility = QStringLiteral("personal");
  QString defaultConfidentiality = QStringLiteral("internal");

  bool operator==(const OrgSettings&) const = default;
};

}  // namespace velto
