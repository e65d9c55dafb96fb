#pragma once

#include <QLoggingCategory>
#include <QString>

// One logging category per component, all under "com.velto.meet". Debug lines are
// off unless enabled, e.g. QT_LOGGING_RULES="com.velto.meet.*.debug=true".
// Levels: qCDebug for steps, qCInfo for what the user did and milestones,
// qCWarning for what the program recovered from, qCCritical for failures.
namespace velto {
Q_DECLARE_LOGGING_CATEGORY(lcAppDelegate)
Q_DECLARE_LOGGING_CATEGORY(lcTray)
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
Q_DECLARE_LOGGING_CATEGORY(lcDeviceLinker)
Q_DECLARE_LOGGING_CATEGORY(lcOrgSettings)
Q_DECLARE_LOGGING_CATEGORY(lcAudioCapture)
Q_DECLARE_LOGGING_CATEGORY(lcSystemAudio)
Q_DECLARE_LOGGING_CATEGORY(lcRecordingSession)
Q_DECLARE_LOGGING_CATEGORY(lcUploader)
Q_DECLARE_LOGGING_CATEGORY(lcUploadManager)
Q_DECLARE_LOGGING_CATEGORY(lcRecordingStore)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcShortcut)
}  // namespace velto

namespace velto::log {

// Every value that identifies the user (e-mail, paths, titles, speakers) goes
// through here: it prints as "<private>" unless VELTO_LOG_PRIVATE=1.
QString redact(const QString& value);

// Text form of a flag in log lines: "true" or "false".
const char* flag(bool value);

// Sends log lines to journald when stderr is connected to the journal, else to
// stderr as "time category level: message".
void installHandler();

}  // namespace velto::log

// printf-style helpers so call sites read like the log formats they produce.
#define VELTO_TEXT(value) qUtf8Printable(value)
#define VELTO_PRIVATE(value) qUtf8Printable(::velto::log::redact(value))
