/*
 * Converts a LinkingState to and from the state file's string map: the expiry is written as whole
 * seconds since the epoch and read back only through a strict integer parse, then clamped into the
 * clock's range. A stored link is accepted only when all four linking keys are present, so a
 * partly written or partly cleared set gives no link.
 */
#include "config/LinkingState.h"

#include <charconv>

namespace velto {

namespace {

// An optional sign and one or more ASCII digits, nothing else, in 64-bit range.
std::optional<qint64> strictInteger(const QString& text) {
  // At most one leading sign is allowed, so "-5" passes, while "+" alone and "+-5" fail.
  QStringView digits = text;
  if (!digits.isEmpty() && (digits.front() == QLatin1Char('+') || digits.front() == QLatin1Char('-')))
    digits = digits.mid(1);
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  }
  // Only a sign and ASCII digits remain, so the Latin-1 conversion loses nothing. from_chars
  // rejects a leading '+', which is why it is dropped, and it reports a value outside 64 bits as
  // an error.
  QByteArray ascii = text.toLatin1();
  if (ascii.startsWith('+')) ascii.remove(0, 1);
  qint64 value = 0;
  const auto [end, error] = std::from_chars(ascii.constData(), ascii.constData() + ascii.size(), value);
  if (error != std::errc() || end != ascii.constData() + ascii.size()) return std::nullopt;
  return value;
}

}  // namespace

TimePoint timePointFromUnixSeconds(qint64 unixSeconds) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  // These are the clock's bounds in whole seconds; comparing against them first keeps the
  // conversion below from overflowing.
  constexpr auto maxSeconds = duration_cast<seconds>(TimePoint::duration::max()).count();
  constexpr auto minSeconds = duration_cast<seconds>(TimePoint::duration::min()).count();
  if (unixSeconds > maxSeconds) return TimePoint::max();
  if (unixSeconds < minSeconds) return TimePoint::min();
  return TimePoint(duration_cast<TimePoint::duration>(seconds(unixSeconds)));
}

KeyValueMap linkingStateEntries(const LinkingState& state) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(state.expiresAt.time_since_epoch()).count();
  return {
      {linkingKeys::deviceID, state.deviceID},
      {linkingKeys::code, state.code},
      {linkingKeys::expiresAt, QString::number(qint64(seconds))},
      {linkingKeys::serverUrl, state.serverUrl},
  };
}

std::optional<LinkingState> linkingStateFromEntries(const KeyValueMap& entries) {
  for (const QString& key : linkingKeys::all) {
    if (!entries.contains(key)) return std::nullopt;
  }
  const std::optional<qint64> expiry = strictInteger(entries.value(linkingKeys::expiresAt));
  if (!expiry) return std::nullopt;
  return LinkingState{entries.value(linkingKeys::deviceID), entries.value(linkingKeys::code),
                      timePointFromUnixSeconds(*expiry), entries.value(linkingKeys::serverUrl)};
}

}  // namespace velto
