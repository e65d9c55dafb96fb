// The record beside each recording: any text reads without crashing, and a
// record read from it is written back so that it reads the same, fields of
// other versions included.
#include "config/SavedRecording.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString path = QStringLiteral("/r/velto-A.m4a");
  const auto read = velto::readRecord(text, path);
  if (!read) return 0;
  const auto again = velto::readRecord(velto::recordText(*read), path);
  if (!again || !(*again == *read)) std::abort();
  return 0;
}
