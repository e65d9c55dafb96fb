#pragma once

#include <array>
#include <chrono>

namespace velto {

// Every wait and interval of the program, in one table. Tests shorten them
// through timing() to show the same behaviour without sleeping for seconds.
struct Timing {
  using ms = std::chrono::milliseconds;

  ms pollInterval{2000};             // between device polls while "pending"
  ms rateLimitedPollInterval{5000};  // after the service asked us to slow down
  ms countdownTick{1000};            // a countdown's step: the link code's, an automatic stop's
  ms linkSuccessPause{2000};         // "Device Linked" before start-up runs again
  ms linkSaveRetry{10000};           // between tries to write config.toml after a link it could not
  ms uploadSuccessPause{2000};       // "Uploaded: ..." before returning to ready
  ms copiedFeedback{1000};           // "Copied!" on the code label
  ms durationTick{100};              // elapsed time and level while recording, the panel open
  ms closedPanelTick{1000};          // the same with the panel closed: the tray's clock shows seconds
  ms trayClickAfterPopupClose{300};  // a tray click this soon after the popup closed was the closing click
  ms jsonRequestTimeout{60000};      // every JSON request to the service
  ms uploadTimeout{300000};          // the recording upload, while its body is sent
  ms uploadReplyDeadline{120000};    // the service's answer to an upload, from its last byte
  ms audioServerWakeInterval{100};   // the audio server's deliveries, gathered between wake-ups, the panel open
  ms closedPanelAudioWakeInterval{250}; // the same with the panel closed: no meters to feed
  ms audioReconnectInterval{1000};   // between tries to take up a lost microphone, call audio or audio server
  ms audioDefaultsRecheck{500};      // after the server tells of a change, asking for its defaults again (and at 4x this)
  ms audioStreamsSettle{100};        // after a recording stream came or went, before listing them all
  ms audioWatchReconnect{5000};      // between tries to reach a missing audio server, to watch for calls
  ms audioServerReturnLimit{60000};  // how long a recording waits for a lost audio server
  ms stopCatchUpLimit{1000};         // after Stop, the longest wait for what was captured before it
  ms stopCatchUpCheck{10};           // how often, meanwhile, the sources' progress is looked at
  ms callMinimum{3000};              // another application's microphone stream this long is a call
  ms callEndGrace{15000};            // every call gone this long: the call ended
  ms callEndCountdown{30000};        // "The call ended. Stopping in 30 s"
  ms silenceLimit{600000};           // nothing heard on either side this long: a forgotten recording
  ms forgottenCountdown{60000};      // "Nothing heard for 10 minutes. Stopping in 60 s", and at four hours
  ms longRecording{4 * 3600 * 1000}; // asked once whether to go on
  ms longPause{3600 * 1000};         // paused this long: asked once whether to stop
  ms unreachableRetryFirst{5000};    // after the service could not be reached; doubling up to
  ms unreachableRetryLongest{60000}; // this, then every this long
  // After an upload failed for want of the service, the next try comes after
  // each of these in turn, then every last one.
  std::array<ms, 5> uploadRetries{ms{10000}, ms{30000}, ms{60000}, ms{120000}, ms{300000}};
};

// The process-wide table. Only tests change it, before the code under test runs.
Timing& timing();

// The wait before trying the service again after `failures` failed tries in a
// row: unreachableRetryFirst, doubling, at most unreachableRetryLongest.
std::chrono::milliseconds unreachableRetryDelay(int failures);

// The wait before uploading again after `failures` failed uploads in a row.
std::chrono::milliseconds uploadRetryDelay(int failures);

}  // namespace velto
