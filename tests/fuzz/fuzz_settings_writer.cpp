// The settings writer (one setting changed in a file people also edit by
// hand): whatever the file holds, the setting reads back as written, or is
// gone when taken out, and every other setting reads as it did.
#include "config/KeyValueText.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

QString withoutLineBreaks(QString value) {
  for (QChar& c : value) {
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  return value;
}

}  // namespace

// Input: one byte choosing the setting and whether it is set or taken out,
// then the file's text and the value, split at the first NUL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::array<QString, 4> keys{QStringLiteral("keep_recordings"), QStringLiteral("recordings_dir"),
                                           QStringLiteral("server"), QStringLiteral("k")};
  const QString key = keys[data[0] % keys.size()];
  const bool takeOut = (data[0] & 0x80) != 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const qsizetype split = rest.indexOf('\0');
  const QString text = QString::fromUtf8(split < 0 ? rest : rest.left(split));
  const QString value = QString::fromUtf8(split < 0 ? QByteArray() : rest.mid(split + 1));

  const std::optional<QString> changed = velto::withKeyValue(text, key, takeOut ? std::nullopt : std::optional(value));
  if (!changed) return 0;  // a line it cannot change alone: refused, nothing written
  const velto::KeyValueMap before = velto::parseKeyValueText(text);
  const velto::KeyValueMap after = velto::parseKeyValueText(*changed);
  if (takeOut ? after.contains(key) : after.value(key) != withoutLineBreaks(value)) std::abort();
  for (const velto::KeyValueMap* map : {&before, &after}) {
    for (auto entry = map->cbegin(); entry != map->cend(); ++entry) {
      if (entry.key() == key) continue;
      if (before.contains(entry.key()) != after.contains(entry.key()) ||
          before.value(entry.key()) != after.value(entry.key()))
        std::abort();
    }
  }
  return 0;
}
