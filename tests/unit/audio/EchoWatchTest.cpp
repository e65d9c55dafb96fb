// When the echo canceller runs: only while the call side can be echoing,
// and on headphones only long enough to find there is no echo.
#include "audio/EchoWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velto {
namespace {

// A stretch of frames: the call side audible or not, the canceller hearing its echo or not.
struct Stretch {
  int frames = 0;
  bool callAudible = false;
  bool echo = false;
  bool listenAgainFirst = false;  // a device changed just before it
};

// How many frames of each stretch the canceller ran on.
std::vector<int> framesRun(const std::vector<Stretch>& stretches) {
  EchoWatch watch;
  std::vector<int> run;
  for (const Stretch& stretch : stretches) {
    if (stretch.listenAgainFirst) watch.listenAgain();
    int count = 0;
    for (int i = 0; i < stretch.frames; ++i)
      if (watch.next(stretch.callAudible)) {
        ++count;
        watch.heard(stretch.echo);
      }
    run.push_back(count);
  }
  return run;
}

TEST(EchoWatch, RunsOnlyWhileTheCallCanBeEchoing) {
  constexpr int tail = EchoWatch::tailFrames, listen = EchoWatch::listenFrames, rest = EchoWatch::restFrames;
  struct Case {
    std::string name;
    std::vector<Stretch> stretches;
    std::vector<int> run;
  };
  const Case cases[] = {
      {"no call audio at all (a meeting in the room)", {{5000, false}}, {0}},
      {"the call's echo on speakers: all the time, and its tail after it",
       {{8000, true, true}, {3 * tail, false, true}},
       {8000, tail - 1}},
      {"a pause of the call shorter than the tail keeps it running", {{200, true, true}, {tail / 2, false, true}, {200, true, true}},
       {200, tail / 2, 200}},
      {"headphones: listens, rests, listens again",
       {{listen, true}, {rest, true}, {listen + 10, true}},
       {listen, 0, listen}},
      {"a silent call does not count as rest, only its tail", {{listen, true}, {rest, false}, {rest, true}, {10, true}},
       {listen, 0, tail - 1, 10}},
      {"a device changed while resting: listens at once",
       {{listen, true}, {100, true}, {100, true, true, true}},
       {listen, 0, 100}},
      {"an echo heard late in the listening keeps it listening", {{listen - 1, true}, {1, true, true}, {listen - 1, true}, {10, true}},
       {listen - 1, 1, listen - 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(framesRun(c.stretches), c.run) << c.name;
}

TEST(EchoWatch, AudibleMeansAboveSixtyDecibelsDown) {
  std::vector<float> frame(160, 0.0f);
  EXPECT_FALSE(EchoWatch::audible(frame));
  frame[17] = -0.0009f;
  EXPECT_FALSE(EchoWatch::audible(frame)) << "comfort noise";
  frame[80] = -0.002f;
  EXPECT_TRUE(EchoWatch::audible(frame));
}

}  // namespace
}  // namespace velto
