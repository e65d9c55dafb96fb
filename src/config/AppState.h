#pragma once

#include "config/Clock.h"

#include <QString>

#include <optional>
#include <variant>

// The coordinator's state. It lives with the shared value types because the
// panel renders it as well as the coordinator owning it.
namespace velto {

namespace state {
struct NotConfigured {
  QString message;
  bool canTryAgain = false;  // the service could not be reached, or the link not saved: "Try Again" is offered
};
struct Linking {
  QString code;
  QString deviceID;
  TimePoint expiresAt;
};
struct LinkSuccess {
  QString email;
};
struct Recording {
  TimePoint startedAt;
  QString filePath;  // absolute path of the recording file
  std::optional<TimePoint> pausedAt{};           // paused since then; none while recording
  std::chrono::milliseconds pausedBefore{0};     // how long the earlier pauses lasted
  // The time in the file at `now`: since the start, less the pauses.
  std::chrono::milliseconds recorded(TimePoint now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(pausedAt.value_or(now) - startedAt) - pausedBefore;
  }
};
struct UploadSuccess {
  QString title;
};
struct Failed {
  QString message;
  QString filePath;
  TimePoint startedAt;
  QString title;
  // The service refused the device's key (401): re-linking is the way on.
  // Decided by the status, never by words in a message a service wrote.
  bool unlinked = false;
  // The upload is tried again by itself; Retry Now need not wait.
  bool retrying = false;
};
struct Ready {};
struct Uploading {};
}  // namespace state

// The order of the cases is fixed; the tray maps them to icons in this order.
using AppState = std::variant<state::NotConfigured, state::Linking, state::LinkSuccess, state::Recording,
                              state::UploadSuccess, state::Failed, state::Ready, state::Uploading>;

inline AppState initialAppState() { return state::NotConfigured{QStringLiteral("Starting...")}; }

}  // namespace velto
