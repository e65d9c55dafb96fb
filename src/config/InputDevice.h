#pragma once

#include <QString>

namespace velto {

// An input the user may choose as the microphone.
struct InputDevice {
  QString name;         // how the audio system knows it; what the choice is kept as
  QString description;  // what the user calls it ("USB Headset")
  bool operator==(const InputDevice&) const = default;
};

}  // namespace velto
