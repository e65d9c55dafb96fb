#pragma once

#include "DecodedAudio.h"

#include <vector>

namespace velto::test {

// Measuring how far apart two copies of one sound end up in a recording: a
// train of short tone bursts played into the microphone and, at the same
// instant, into the speakers, the two copies at different frequencies so that
// they stay apart in the mono mix.

// Where each burst of a tone begins, in seconds into the audio: the moment its
// amplitude reaches half of that burst's peak, read from the tone's magnitude
// over a sliding 4 ms Hann window (centred, so the window adds no delay), to a
// fraction of a millisecond. Bursts weaker than a tenth of the loudest one or
// than -40 dBFS (0.01) are not counted, so noise alone makes none; onsets less
// than 50 ms apart are one burst; a burst already sounding when the audio
// begins has no onset to measure and is left out.
std::vector<double> burstOnsets(const DecodedAudio& audio, double frequency);

// One click heard in both copies: where the microphone's copy begins, in
// seconds into the file, and how much later the speakers' copy begins, in
// milliseconds (negative: earlier).
struct ClickOffset {
  double seconds = 0;
  double milliseconds = 0;
};

struct ClickAlignment {
  std::vector<ClickOffset> clicks;     // in file order
  std::vector<double> microphoneOnly;  // onsets (seconds) of bursts missing from the other copy
  std::vector<double> speakersOnly;
};

// Pairs each burst of the microphone's tone with the nearest burst of the
// speakers' tone within maxOffsetSeconds either way; what finds no partner is
// listed apart. maxOffsetSeconds must stay below half the train's interval.
ClickAlignment alignClicks(const DecodedAudio& audio, double microphoneFrequency, double speakersFrequency,
                           double maxOffsetSeconds = 0.4);

}  // namespace velto::test
