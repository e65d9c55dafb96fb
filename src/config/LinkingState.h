#pragma once

#include "config/Clock.h"
#include "config/KeyValueText.h"

#include <QString>

#include <optional>

namespace velto {

// A device link in progress, kept in state.toml so that a restart resumes the
// same code instead of asking for a new one.
struct LinkingState {
  QString deviceID;
  QString code;
  TimePoint expiresAt;
  QString serverUrl;

  bool operator==(const LinkingState&) const = default;
};

namespace linkingKeys {
inline const QString deviceID = QStringLiteral("linking_device_id");
inline const QString code = QStringLiteral("linking_code");
inline const QString expiresAt = QStringLiteral("linking_expires_at");
inline const QString serverUrl = QStringLiteral("linking_server_url");
inline const QStringList all{deviceID, code, expiresAt, serverUrl};
}  // namespace linkingKeys

// The four state-file entries of a link; the expiry as whole seconds since 1970.
KeyValueMap linkingStateEntries(const LinkingState& state);

// The link stored in a state-file map, or nothing when an entry is missing or the
// expiry is not a plain decimal 64-bit integer.
std::optional<LinkingState> linkingStateFromEntries(const KeyValueMap& entries);

// Seconds since 1970 as a point in time; values beyond what the clock can hold
// (hundreds of years away) are clamped to its ends.
TimePoint timePointFromUnixSeconds(qint64 seconds);

}  // namespace velto
