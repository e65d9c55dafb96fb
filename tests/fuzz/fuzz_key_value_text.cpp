// Any text parses without crashing, and every value a writer quotes reads back
// exactly (apart from line breaks, which quoting turns into spaces).
#include "config/KeyValueText.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  const velto::KeyValueMap map = velto::parseKeyValueText(text);
  for (auto entry = map.cbegin(); entry != map.cend(); ++entry) {
    if (entry.key().contains(QLatin1Char('='))) std::abort();
  }

  QString value = text;
  for (QChar& c : value) {
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029) c = QLatin1Char(' ');
  }
  const velto::KeyValueMap read = velto::parseKeyValueText(velto::keyValueLine(QStringLiteral("k"), text));
  if (read.size() != 1 || read.value(QStringLiteral("k")) != value) std::abort();
  return 0;
}
