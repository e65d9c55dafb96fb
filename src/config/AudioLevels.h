#pragma once

#include <QString>

namespace velto {

// What the two sides of a recording sound like now: each level in dB under
// the name of its device (empty names the side only).
struct AudioLevels {
  QString microphoneDevice;
  QString outputDevice;
  float microphoneDb = -160.0f;
  float callAudioDb = -160.0f;
};

}  // namespace velto
