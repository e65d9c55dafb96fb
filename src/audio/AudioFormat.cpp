/*
 * Derives byte sizes and a readable summary from an AudioFormat, and gives the fixed format the
 * pipeline converts everything into.
 */
#include "audio/AudioFormat.h"

using namespace Qt::StringLiterals;

namespace velto {

int AudioFormat::bytesPerSample() const {
  switch (sampleFormat) {
    case SampleFormat::s16: return 2;
    case SampleFormat::s32: return 4;
    case SampleFormat::float32: return 4;
    case SampleFormat::float64: return 8;
  }
  // An unlisted format counts as 0 bytes, which makes bytesPerFrame() 0 as well.
  return 0;
}

QString AudioFormat::description() const {
  // The names follow the SampleFormat enumerators' order, so int(sampleFormat) indexes them; s16,
  // at 0, prints as "s16".
  static const char* const names[] = {"s16", "s32", "float", "double"};
  return u"%1 Hz, %2 ch, %3"_s.arg(sampleRate).arg(channels).arg(QLatin1String(names[int(sampleFormat)]));
}

AudioFormat processingFormat() { return {16000, 1, SampleFormat::float32}; }

}  // namespace velto
