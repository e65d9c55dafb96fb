/*
 * Decides which applications are on a call from successive snapshots of the audio server's
 * recording streams. see() keeps, per user-facing name, the moment its qualifying stream was first
 * seen without a break. When a name is still there in the next snapshot, that earlier moment
 * carries over. calls() and nextChange() then compare those moments with timing().callMinimum.
 * Because streams merge by name, two streams of one program count as one application.
 */
#include "audio/CallRules.h"

#include "config/Timing.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace velto {

namespace {

// Applications that name their streams after a part of themselves, and
// binaries that name nothing else: what the user calls them.
QString knownName(const QString& binary) {
  // Keys are lowercase and the lookup lowercases the binary, so "Firefox" matches but
  // "firefox-bin" does not.
  static const std::map<QString, QString> names{
      {QStringLiteral("firefox"), QStringLiteral("Firefox")},   {QStringLiteral("firefox-esr"), QStringLiteral("Firefox")},
      {QStringLiteral("chromium"), QStringLiteral("Chromium")}, {QStringLiteral("chrome"), QStringLiteral("Google Chrome")},
      {QStringLiteral("zoom"), QStringLiteral("Zoom")},         {QStringLiteral("teams"), QStringLiteral("Microsoft Teams")},
      {QStringLiteral("slack"), QStringLiteral("Slack")},       {QStringLiteral("skype"), QStringLiteral("Skype")}};
  const auto known = names.find(binary.toLower());
  return known == names.end() ? QString() : known->second;
}

}  // namespace

bool CallRules::mayBeACall(const RecordingStream& stream) {
  return !stream.fromMonitor && !stream.corked && !stream.levelMeter && !stream.ours && !stream.server;
}

QString CallRules::nameOf(const RecordingStream& stream) {
  // A browser's streams are named after the browser, whatever the page.
  if (const QString known = knownName(stream.binary); !known.isEmpty()) return known;
  QString name = stream.application.trimmed();
  // Chromium-based programs name their capture stream "… input".
  if (name.endsWith(QStringLiteral(" input"))) name.chop(6);
  if (!name.isEmpty()) return name;
  // Without an application name the trimmed binary stands in, and without either the generic text.
  if (!stream.binary.trimmed().isEmpty()) return stream.binary.trimmed();
  return QStringLiteral("An application");
}

void CallRules::see(const std::optional<QList<RecordingStream>>& streams, Clock::time_point now) {
  // No list means the server is away: m_since stays as it was, so neither the calls nor their
  // start times change.
  if (!streams) return;
  std::vector<std::pair<QString, Clock::time_point>> since;
  for (const RecordingStream& stream : *streams) {
    if (!mayBeACall(stream)) continue;
    const QString name = nameOf(stream);
    // A second stream with a name already taken in this snapshot adds nothing; the application
    // keeps one entry.
    if (std::ranges::any_of(since, [&](const auto& seen) { return seen.first == name; })) continue;
    const auto before = std::ranges::find_if(m_since, [&](const auto& seen) { return seen.first == name; });
    // A name from the previous snapshot keeps its earlier start, and a new one starts now; a name
    // absent from this snapshot is dropped, so after a break its time counts again from zero.
    since.emplace_back(name, before == m_since.end() ? now : before->second);
  }
  // Ordering by start time, then name, gives calls() its first-started-first order and a fixed
  // order for ties.
  std::ranges::sort(since, {}, [](const auto& seen) { return std::tuple(seen.second, seen.first); });
  m_since = std::move(since);
}

QStringList CallRules::calls(Clock::time_point now) const {
  QStringList on;
  for (const auto& [name, since] : m_since)
    if (now - since >= timing().callMinimum) on << name;
  return on;
}

std::optional<CallRules::Clock::time_point> CallRules::nextChange(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, since] : m_since) {
    const auto due = since + timing().callMinimum;
    // Only moments still ahead count, and the earliest wins; with every application already past
    // the minimum, or none at all, the result is empty.
    if (due > now && (!next || due < *next)) next = due;
  }
  return next;
}

}  // namespace velto
