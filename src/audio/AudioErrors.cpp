/*
 * Turns the recorder's and the system-audio source's error cases into text for the user. The two
 * wrapper errors each hold a variant of their own case or a PlatformError, and std::visit hands
 * the call to whichever alternative is held.
 */
#include "audio/AudioErrors.h"

using namespace Qt::StringLiterals;

namespace velto {

QString CaptureError::description() const {
  switch (value) {
    case alreadyRunning: return u"Recording is already in progress"_s;
    case permissionDenied: return u"Microphone permission denied"_s;
    case noMicrophone: return u"No microphone found"_s;
    case configurationFailed: return u"Failed to configure audio capture"_s;
    case recordStartFailed: return u"Failed to start recording"_s;
  }
  // A value outside the listed cases falls through the switch and gives an empty string.
  return {};
}

QString AudioCaptureError::description() const {
  switch (value) {
    case noDisplay: return u"No display found for system audio capture"_s;
    case permissionDenied: return u"Screen recording permission required for system audio"_s;
    case noOutputDevice: return u"No audio output found for system audio capture"_s;
  }
  return {};
}

QString RecorderError::description() const {
  // Both alternatives have description(), so the one generic lambda serves either; a PlatformError
  // yields its own text unchanged.
  return std::visit([](const auto& error) { return error.description(); }, cause);
}

QString SystemAudioError::description() const {
  return std::visit([](const auto& error) { return error.description(); }, cause);
}

}  // namespace velto
