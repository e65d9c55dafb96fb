// When the echo canceller runs: only while the call side can be echoing,
// and where the microphone does not hear the speakers (headphones) only long
// enough to find that out.
#include "audio/EchoWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace velto {
namespace {

constexpr std::size_t frame = 160;

enum class Voice { none, speaking, tone };

// A stretch of frames: what the call side and the user do, and how loud the
// speakers reach the microphone (0: headphones).
struct Stretch {
  int frames = 0;
  bool callSpeaks = false;
  Voice voice = Voice::none;
  float echoGain = 0;
  bool listenAgainFirst = false;  // a device changed just before it
};

// Speech stand-in: noise in syllables of random length, with random pauses.
class Talker {
 public:
  explicit Talker(unsigned seed) : m_random(seed) {}
  float next() {
    if (m_left-- <= 0) {
      m_on = !m_on;
      m_left = std::uniform_int_distribution<int>(m_on ? 1600 : 800, m_on ? 4800 : 6400)(m_random);
    }
    return m_on ? m_noise(m_random) : 0.0f;
  }

 private:
  std::mt19937 m_random;
  std::normal_distribution<float> m_noise{0.0f, 0.1f};
  bool m_on = false;
  int m_left = 0;
};

// How many frames of each stretch the canceller ran on.
std::vector<int> framesRun(const std::vector<Stretch>& stretches) {
  EchoWatch watch;
  Talker call(1), user(2);
  std::vector<float> callSide;  // all of it, for the echo
  constexpr std::size_t echoDelay = 640;  // 40 ms
  std::vector<int> run;
  std::vector<float> microphone(frame), callFrame(frame);
  for (const Stretch& stretch : stretches) {
    if (stretch.listenAgainFirst) watch.listenAgain();
    int count = 0;
    for (int f = 0; f < stretch.frames; ++f) {
      for (std::size_t i = 0; i < frame; ++i) {
        callFrame[i] = stretch.callSpeaks ? call.next() : 0.0f;
        callSide.push_back(callFrame[i]);
        const std::size_t at = callSide.size() - 1;
        const float voice = stretch.voice == Voice::speaking ? user.next()
                            : stretch.voice == Voice::tone    ? 0.2f * float(std::sin(2 * M_PI * 440 * double(at) / 16000))
                                                              : 0.0f;
        microphone[i] = voice + (at >= echoDelay ? stretch.echoGain * callSide[at - echoDelay] : 0.0f);
      }
      if (watch.next(microphone, callFrame)) ++count;
    }
    run.push_back(count);
  }
  return run;
}

TEST(EchoWatch, RunsOnlyWhileTheMicrophoneCanHearTheCall) {
  constexpr int tail = EchoWatch::tailFrames, listen = EchoWatch::listenFrames, rest = EchoWatch::restFrames;
  // The call's last syllable may end up to half a second before its stretch does.
  constexpr int afterTail = -1;
  struct Case {
    std::string name;
    std::vector<Stretch> stretches;
    std::vector<int> run;  // afterTail: the rest of the tail
  };
  const Case cases[] = {
      {"no call audio at all (a meeting in the room)", {{5000, false, Voice::speaking}}, {0}},
      {"laptop speakers, both speaking: all the time, and the echo's tail after the call",
       {{8000, true, Voice::speaking, 0.5f}, {3 * tail, false, Voice::speaking, 0.5f}},
       {8000, afterTail}},
      {"speakers 20 dB down while the user listens", {{8000, true, Voice::none, 0.1f}}, {8000}},
      {"headphones, both speaking: listens, rests, listens again",
       {{listen, true, Voice::speaking}, {rest, true, Voice::speaking}, {listen + 10, true, Voice::speaking}},
       {listen, 0, listen}},
      {"headphones, a steady voice", {{listen, true, Voice::tone}, {rest, true, Voice::tone}}, {listen, 0}},
      {"a silent call does not count as rest, only its tail",
       {{listen, true, Voice::speaking}, {rest, false, Voice::speaking}, {rest, true, Voice::speaking}, {10, true}},
       {listen, 0, afterTail, 10}},
      {"headphones unplugged while resting: listens at once and keeps at it",
       {{listen, true, Voice::speaking}, {100, true, Voice::speaking}, {3 * listen, true, Voice::speaking, 0.5f, true}},
       {listen, 0, 3 * listen}},
  };
  for (const Case& c : cases) {
    const std::vector<int> run = framesRun(c.stretches);
    ASSERT_EQ(run.size(), c.run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (c.run[i] == afterTail) {
        EXPECT_GE(run[i], tail - 50) << c.name;
        EXPECT_LT(run[i], tail) << c.name;
      } else {
        EXPECT_EQ(run[i], c.run[i]) << c.name << ", stretch " << i;
      }
    }
  }
}

}  // namespace
}  // namespace velto
