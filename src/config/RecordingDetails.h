#pragma once

#include <QString>

#include <optional>

namespace velto {

// What a recording is and how it is shared, as the form shows it until the
// recording starts and as the recording keeps it from then on.
struct RecordingDetails {
  QString title = {};
  QString speakers = {};
  std::optional<QString> visibility = {};       // "personal", "team" or "organisation"
  std::optional<QString> confidentiality = {};  // "internal", "confidential" or "restricted"
  std::optional<QString> teamID = {};           // only with the visibility "team"
  QString microphone = {};                      // an input's name; empty: the system's default

  bool operator==(const RecordingDetails&) const = default;
};

}  // namespace velto
