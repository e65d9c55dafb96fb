#pragma once

#include <QString>

#include <expected>
#include <span>
#include <vector>

namespace velto::test {

// A recording decoded with FFmpeg: the first audio stream, channel 0, as floats.
struct DecodedAudio {
  QString codec;
  QString container;
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
  double seconds() const { return sampleRate ? double(samples.size()) / sampleRate : 0; }
};

std::expected<DecodedAudio, QString> decodeAudioFile(const QString& path);

// Goertzel magnitude of one frequency, normalised so a full-scale sine of
// amplitude A gives about A/2.
double toneMagnitude(std::span<const float> samples, double sampleRate, double frequency);

}  // namespace velto::test
