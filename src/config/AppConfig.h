#pragma once

#include <QString>

#include <optional>

namespace velto {

// What Velto does when another application starts a call: offers to record
// it, records it (and says so), or nothing.
enum class CallDetection { ask, record, off };

// The parsed config.toml.
struct AppConfig {
  QString licenseKey;
  QString email;
  QString server;
  bool keepRecordings = false;
  std::optional<QString> recordingsDir;  // as written; "~" is expanded by the recorder
  CallDetection callDetection = CallDetection::ask;  // call_detection = "ask" | "record" | "off"
  bool stopWhenCallEnds = true;                       // stop_when_call_ends
  bool echoCancellation = true;                       // echo_cancellation: the call's echo off the microphone
  bool noiseSuppression = false;                      // noise_suppression

  bool operator==(const AppConfig&) const = default;
};

}  // namespace velto
