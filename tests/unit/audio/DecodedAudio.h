#pragma once

#include <QString>

#include <chrono>
#include <expected>
#include <initializer_list>
#include <span>
#include <vector>

namespace velto::test {

// A recording decoded with FFmpeg: the first audio stream, one channel (the
// first unless asked), as floats.
struct DecodedAudio {
  QString codec;
  QString container;
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
  // Where the recorded audio ends in `samples`, in seconds, as the container
  // states it: the encoder's priming comes before and its padding after.
  double statedEnd = 0;
  double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
};

std::expected<DecodedAudio, QString> decodeAudioFile(const QString& path, int channel = 0);

// Goertzel magnitude of one frequency, normalised so a sine of amplitude A
// gives about A/2. It is taken over 100 ms blocks and averaged, so a tone
// whose phase jumps (a gap in the audio, a late buffer) still counts fully
// wherever it sounds; over one long window such jumps cancel it out.
double toneMagnitude(std::span<const float> samples, double sampleRate, double frequency);

// The tone's magnitude (as toneMagnitude) in each whole second of the audio.
std::vector<double> toneBySecond(const DecodedAudio& audio, double frequency);

// Waits, with the event loop running, until a recording that is still being
// written ends in a second that carries each of the tones. A monitor's first
// data can take seconds on a busy machine, so tests wait for the sound itself
// instead of a fixed time. False at the deadline.
bool waitForTonesAtEnd(const QString& path, std::initializer_list<double> frequencies,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace velto::test
