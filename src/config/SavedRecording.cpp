/*
 * Turns a SavedRecording into the flat key = value text and parses it back. recordText writes the
 * fixed fields first, the optional ones only when set, and then the unknown fields carried over.
 * readRecord checks the format, status and start time, and collects every key outside knownFields
 * into otherFields so that a later write gives them back. The statusNames table serves both
 * directions, so a status added to the enum needs an entry there.
 */
#include "config/SavedRecording.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace velto {

using namespace Qt::StringLiterals;

namespace {

using Status = SavedRecording::Status;

const std::pair<Status, const char*> statusNames[] = {
    {Status::recording, "recording"}, {Status::waiting, "waiting"}, {Status::failed, "failed"}, {Status::uploaded, "uploaded"}};

QString nameOf(Status status) {
  for (const auto& [value, name] : statusNames)
    if (value == status) return QString::fromLatin1(name);
  // A status missing from the table is written as an empty name, which reading then rejects as
  // incomplete.
  return {};
}

std::optional<Status> statusNamed(const QString& text) {
  for (const auto& [value, name] : statusNames)
    if (text == QLatin1String(name)) return value;
  return std::nullopt;
}

QString timeText(TimePoint at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // ISO 8601 text in UTC with milliseconds, the same format readRecord parses, so any precision
  // finer than a millisecond is lost on a round trip.
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// These are the keys readRecord maps to members; every other key is kept as an unknown field.
const QStringList knownFields{u"format"_s,     u"status"_s,          u"title"_s,   u"speakers"_s, u"started_at"_s,
                              u"visibility"_s, u"confidentiality"_s, u"team_id"_s, u"message"_s};

}  // namespace

SavedRecording SavedRecording::of(const QString& filePath, TimePoint startedAt, const RecordingDetails& details) {
  return SavedRecording{filePath, details.title,  details.speakers,        details.visibility, details.confidentiality,
                        details.teamID, startedAt, Status::waiting, {}};
}

RecordingDetails SavedRecording::details(const QString& microphone) const {
  return RecordingDetails{title, speakers, visibility, confidentiality, teamID, microphone};
}

QString recordText(const SavedRecording& recording) {
  // The larger of this version's number and the number read is written, so a record read with
  // format 3 is written back as 3, and one with the default 1 stays 1.
  QStringList lines{keyValueLine(u"format"_s, QString::number(std::max(recordFormatVersion, recording.format))),
                    keyValueLine(u"status"_s, nameOf(recording.status)),
                    keyValueLine(u"title"_s, recording.title),
                    keyValueLine(u"speakers"_s, recording.speakers),
                    keyValueLine(u"started_at"_s, timeText(recording.startedAt))};
  if (recording.visibility) lines << keyValueLine(u"visibility"_s, *recording.visibility);
  if (recording.confidentiality) lines << keyValueLine(u"confidentiality"_s, *recording.confidentiality);
  if (recording.teamID) lines << keyValueLine(u"team_id"_s, *recording.teamID);
  if (!recording.message.isEmpty()) lines << keyValueLine(u"message"_s, recording.message);
  // Unknown fields come last, in the map's key order.
  for (const auto& [key, value] : recording.otherFields.asKeyValueRange()) lines << keyValueLine(key, value);
  // Every line, the last one included, ends with a line feed.
  return lines.join(u'\n') + u'\n';
}

std::optional<SavedRecording> readRecord(QStringView text, const QString& recordingPath, QString* whyNot) {
  // Stores the reason only when the caller passed somewhere to put it, and gives no record.
  const auto none = [whyNot](const QString& why) {
    if (whyNot) *whyNot = why;
    return std::nullopt;
  };
  const KeyValueMap values = parseKeyValueText(text);
  bool isNumber = false;
  // A missing key gives an empty string, which fails toInt; a format of 0 or below is refused as
  // well.
  const int format = values.value(u"format"_s).toInt(&isNumber);
  if (!isNumber || format < 1) return none(u"it is not a recording record"_s);
  const std::optional<Status> status = statusNamed(values.value(u"status"_s));
  const QDateTime startedAt = QDateTime::fromString(values.value(u"started_at"_s), Qt::ISODateWithMs);
  if (!status || !startedAt.isValid()) return none(u"it is incomplete"_s);
  // The clock counts nanoseconds: a start before 1678 or after 2261 is no start of ours.
  using std::chrono::milliseconds;
  const qint64 ms = startedAt.toMSecsSinceEpoch();
  // The strict comparisons keep the start strictly inside the clock's range before timePointOf
  // converts it.
  if (ms <= std::chrono::duration_cast<milliseconds>(TimePoint::min().time_since_epoch()).count() ||
      ms >= std::chrono::duration_cast<milliseconds>(TimePoint::max().time_since_epoch()).count())
    return none(u"its start time is out of range"_s);

  // Tells a missing key (nothing) apart from a key present with an empty value (an empty string).
  auto optional = [&values](const QString& key) -> std::optional<QString> {
    return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
  };
  KeyValueMap otherFields = values;
  for (const QString& known : knownFields) otherFields.remove(known);
  // A missing title, speakers or message reads as an empty string.
  return SavedRecording{recordingPath,
                        values.value(u"title"_s),
                        values.value(u"speakers"_s),
                        optional(u"visibility"_s),
                        optional(u"confidentiality"_s),
                        optional(u"team_id"_s),
                        timePointOf(startedAt),
                        *status,
                        values.value(u"message"_s),
                        format,
                        otherFields};
}

}  // namespace velto
