/*
 * Drives SilenceWatch with stretches of 0.1 s buffers, microphone levels through microphone() and
 * call audio levels through callAudio(), and counts the alerts each stretch gives. The cases
 * expect the microphone-silent alert once the microphone has been below about -70 dB for 20 s (-65
 * dB is room noise), and the no-call-audio alert after 120 s of microphone speech with no call
 * audio. Each alert comes once and again only after its side has had sound.
 */
#include "audio/SilenceWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velto {
namespace {

using Alert = SilenceWatch::Alert;

// A stretch of audio on one side, and the alerts it must give.
struct Stretch {
  bool microphone;
  float levelDb;
  double seconds;
  // Counted only for microphone buffers, so call audio stretches always expect 0.
  int expectedAlerts;  // alerts given during the stretch
};

struct WatchCase {
  const char* name;
  Alert alert;
  std::vector<Stretch> stretches;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const WatchCase& c, std::ostream* out) { *out << c.name; }

class Watch : public testing::TestWithParam<WatchCase> {};

TEST_P(Watch, AlertsOnceUntilTheSideHasHadSoundAgain) {
  SilenceWatch watch;
  int index = 0;
  for (const Stretch& stretch : GetParam().stretches) {
    int alerts = 0;
    // The 1e-9 stops a running sum that lands just under the length from adding a buffer; 19.8 s
    // stays 198 buffers.
    for (double done = 0; done < stretch.seconds - 1e-9; done += 0.1) {  // buffers of 0.1 s
      if (stretch.microphone) {
        const Alert alert = watch.microphone(stretch.levelDb, 0.1);
        if (alert != Alert::none) {
          EXPECT_EQ(alert, GetParam().alert);
          ++alerts;
        }
      } else {
        // callAudio takes only a level, so these stretches add no microphone time.
        watch.callAudio(stretch.levelDb);
      }
    }
    EXPECT_EQ(alerts, stretch.expectedAlerts) << "stretch " << index;
    ++index;
  }
}

// In speechWithoutCallAudio the call audio at -200 dB counts as none; in callAudioResetsIt call
// audio at -40 dB restarts the count, so the alert comes 120 s after it, in the last stretch.
INSTANTIATE_TEST_SUITE_P(
    SilenceWatch, Watch,
    testing::Values(
        WatchCase{"digitalSilenceFor20s", Alert::microphoneSilent, {{true, -200, 19.8, 0}, {true, -200, 0.2, 1}, {true, -200, 60, 0}}},
        WatchCase{"quietBelowMinus70", Alert::microphoneSilent, {{true, -71, 25, 1}}},
        WatchCase{"roomNoiseIsNotSilence", Alert::microphoneSilent, {{true, -65, 60, 0}}},
        WatchCase{"againOnlyAfterSoundCameBack",
                  Alert::microphoneSilent,
                  {{true, -200, 20, 1}, {true, -200, 30, 0}, {true, -30, 0.1, 0}, {true, -200, 20, 1}}},
        WatchCase{"soundResetsTheCount", Alert::microphoneSilent, {{true, -200, 15, 0}, {true, -30, 0.1, 0}, {true, -200, 15, 0}}},
        WatchCase{"speechWithoutCallAudioForTwoMinutes",
                  Alert::noCallAudio,
                  {{false, -200, 5, 0}, {true, -30, 119.8, 0}, {true, -30, 0.4, 1}, {true, -30, 60, 0}}},
        WatchCase{"callAudioResetsIt",
                  Alert::noCallAudio,
                  {{true, -30, 100, 0}, {false, -40, 0.1, 0}, {true, -30, 100, 0}, {true, -30, 20, 1}}},
        WatchCase{"quietMicrophoneIsNotSpeech", Alert::noCallAudio, {{true, -60, 300, 0}}},
        WatchCase{"againAfterCallAudioCameAndWent",
                  Alert::noCallAudio,
                  {{true, -30, 120, 1}, {false, -20, 1, 0}, {false, -200, 1, 0}, {true, -30, 120, 1}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velto
