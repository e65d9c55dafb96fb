#pragma once

#include <QString>

#include <variant>

namespace velto {

// A failure of the platform (directory, file, audio server, encoder), passed
// on with its own text.
struct PlatformError {
  QString text;
  QString reason = {};  // the system's own words ("No space left on device"), when known
  bool audioSystemGone = false;  // the audio server itself is not there (not running, crashed)
  QString description() const { return text; }
  bool operator==(const PlatformError&) const = default;
};

// The recorder's own failures.
struct CaptureError {
  enum Case { alreadyRunning, permissionDenied, noMicrophone, configurationFailed, recordStartFailed };
  Case value;
  QString description() const;
  bool operator==(const CaptureError&) const = default;
};

// The system-audio source's own failures.
struct AudioCaptureError {
  enum Case { noDisplay, permissionDenied, noOutputDevice };
  Case value;
  QString description() const;
  bool operator==(const AudioCaptureError&) const = default;
};

// What starting or stopping a recorder can fail with: one of its own errors
// or the platform's, unchanged.
struct RecorderError {
  std::variant<CaptureError, PlatformError> cause;
  QString description() const;
  bool operator==(const RecorderError&) const = default;
};

// What the system-audio source's start and stop can fail with.
struct SystemAudioError {
  std::variant<AudioCaptureError, PlatformError> cause;
  QString description() const;
  bool operator==(const SystemAudioError&) const = default;
};

}  // namespace velto
