/*
 * Sizes capture buffers so they convert to 16 kHz in whole samples, and names new recording files.
 */
#include "audio/ProcessingFormat.h"

#include <QUuid>

#include <algorithm>
#include <numeric>

namespace velto {

std::uint32_t exactlyConvertibleFrames(std::uint32_t requested, double sampleRate) {
  const auto rate = std::uint32_t(sampleRate);
  if (rate == 0) return std::max<std::uint32_t>(requested, 1);
  // At 48 kHz unit is 48000/16000 = 3, so a request of 4096 rounds to 1365 units, 4095 frames.
  const std::uint32_t unit = rate / std::gcd(rate, std::uint32_t(ProcessingFormat::sampleRate));
  const std::uint32_t units = std::max<std::uint32_t>(1, (requested + unit / 2) / unit);
  return units * unit;
}

QString newRecordingFileName() {
  return QStringLiteral("velto-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
         QStringLiteral(".m4a");
}

}  // namespace velto
