#pragma once

#include "config/Clock.h"
#include "config/KeyValueText.h"
#include "config/RecordingDetails.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace velto {

// A recording and what its upload needs, kept beside its file until it is on
// the service, so no meeting is forgotten across failures, quits and crashes.
struct SavedRecording {
  enum class Status {
    recording,  // being recorded (found so at start: the program ended mid-recording)
    waiting,    // stopped, not on the service yet
    failed,     // its upload (or the recording itself) failed with `message`
    uploaded,   // on the service, the file kept as configured
  };

  QString filePath;
  QString title;
  QString speakers;
  std::optional<QString> visibility;
  std::optional<QString> confidentiality;
  std::optional<QString> teamID;
  TimePoint startedAt;
  Status status = Status::recording;
  QString message;
  // What a newer version wrote beside these: its format number and the
  // fields this one does not know, written back as they were.
  int format = 1;
  KeyValueMap otherFields = {};

  // One recording's file, start and details, waiting to be uploaded.
  static SavedRecording of(const QString& filePath, TimePoint startedAt, const RecordingDetails& details);
  // Its details as the form shows them (the microphone is the form's own).
  RecordingDetails details(const QString& microphone) const;

  bool operator==(const SavedRecording&) const = default;
};

// The record's format: the number this version writes.
inline constexpr int recordFormatVersion = 1;

// The record as text (the flat key = value format), and back: a record of
// another version keeps its format number and the fields this one does not
// know. Reading none tells why, in `whyNot` ("it is incomplete", …).
QString recordText(const SavedRecording& recording);
std::optional<SavedRecording> readRecord(QStringView text, const QString& recordingPath, QString* whyNot = nullptr);

}  // namespace velto
