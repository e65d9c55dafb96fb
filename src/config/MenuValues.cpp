/*
 * Maps a menu position to its ASCII value string and back, matching exactly and case-sensitively;
 * a negative or too-large index and an unknown value both give nothing.
 */
#include "config/MenuValues.h"

namespace velto {

std::optional<QString> menuValueAt(const std::array<MenuItem, 3>& menu, int index) {
  if (index < 0 || index >= int(menu.size())) return std::nullopt;
  return QString::fromLatin1(menu[std::size_t(index)].value);
}

std::optional<int> menuIndexOf(const std::array<MenuItem, 3>& menu, const QString& value) {
  for (std::size_t i = 0; i < menu.size(); ++i) {
    if (value == QLatin1String(menu[i].value)) return int(i);
  }
  return std::nullopt;
}

}  // namespace velto
