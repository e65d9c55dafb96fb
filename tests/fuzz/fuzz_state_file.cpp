// The state-file reader: bytes from disk, strictly decoded as UTF-8, parsed, and
// read as a link in progress. Nothing may crash, and a link read back must write
// out and read in unchanged.
#include "config/KeyValueText.h"
#include "config/LinkingState.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<QString> text =
      velto::decodeUtf8(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
  if (!text) return 0;
  const std::optional<velto::LinkingState> link = velto::linkingStateFromEntries(velto::parseKeyValueText(*text));
  if (!link) return 0;

  QString written;
  const velto::KeyValueMap entries = velto::linkingStateEntries(*link);
  for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
    written += velto::keyValueLine(entry.key(), entry.value()) + QLatin1Char('\n');
  const std::optional<velto::LinkingState> again = velto::linkingStateFromEntries(velto::parseKeyValueText(written));
  using std::chrono::seconds;
  auto wholeSeconds = [](velto::TimePoint t) { return std::chrono::duration_cast<seconds>(t.time_since_epoch()); };
  if (!again || wholeSeconds(again->expiresAt) != wholeSeconds(link->expiresAt)) std::abort();
  return 0;
}
