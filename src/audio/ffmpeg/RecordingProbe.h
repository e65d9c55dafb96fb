#pragma once

#include <QString>

namespace velto {

// Whether a recording file holds at least one audio frame a decoder can read.
// A file cut short by a crash still does, up to its last complete fragment; a
// file from a recorder that never got audio (or a stranger's file) does not.
bool recordingHoldsAudio(const QString& path);

}  // namespace velto
