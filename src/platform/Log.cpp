/*
 * Defines one logging category per component and sends every Qt log message either to the systemd
 * journal or to stderr. installHandler decides once where lines go, by matching JOURNAL_STREAM
 * against stderr's device and inode, then installs handleMessage, which reads that choice for each
 * message. Messages logged before installHandler runs go through Qt's default handler. redact and
 * flag only shape text for log lines, and call sites reach them through the header's macros.
 */
#include "platform/Log.h"

#include <QDateTime>
#include <QMutex>

#include <cstdio>
#include <sys/stat.h>

#ifdef VELTO_HAVE_JOURNALD
#include <systemd/sd-journal.h>
#endif

namespace velto {
// Each category passes info and above by default, so debug lines appear only when a logging rule
// enables them.
Q_LOGGING_CATEGORY(lcAppDelegate, "com.velto.meet.AppDelegate", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTray, "com.velto.meet.Tray", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "com.velto.meet.Config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDeviceLinker, "com.velto.meet.DeviceLinker", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOrgSettings, "com.velto.meet.OrgSettings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAudioCapture, "com.velto.meet.AudioCapture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSystemAudio, "com.velto.meet.SystemAudio", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecordingSession, "com.velto.meet.RecordingSession", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUploader, "com.velto.meet.Uploader", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUploadManager, "com.velto.meet.UploadManager", QtInfoMsg)
Q_LOGGING_CATEGORY(lcRecordingStore, "com.velto.meet.RecordingStore", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotifications, "com.velto.meet.Notifications", QtInfoMsg)
Q_LOGGING_CATEGORY(lcShortcut, "com.velto.meet.GlobalShortcut", QtInfoMsg)
}  // namespace velto

namespace velto::log {

// The variable is read at every call and passes the value through only when it is exactly "1";
// "true" or "yes" still print "<private>".
QString redact(const QString& value) {
  static const QString hidden = QStringLiteral("<private>");
  return qEnvironmentVariable("VELTO_LOG_PRIVATE") == QLatin1String("1") ? value : hidden;
}

const char* flag(bool value) { return value ? "true" : "false"; }

namespace {

// Used only for stderr lines, where QtCriticalMsg prints as "error"; the return after the switch
// covers values outside the enum.
const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
  }
  return "info";
}

#ifdef VELTO_HAVE_JOURNALD
// Syslog priorities as the journal expects them: debug 7, info 6, warning 4, critical 3 (err),
// fatal 2 (crit).
int journalPriority(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return 7;
    case QtInfoMsg: return 6;
    case QtWarningMsg: return 4;
    case QtCriticalMsg: return 3;
    case QtFatalMsg: return 2;
  }
  return 6;
}

// systemd sets JOURNAL_STREAM to "device:inode" of the stream it connected to
// stderr; only when they match is stderr really the journal.
bool stderrIsJournal() {
  // Example: with stderr on device 2049 and inode 512, the variable must read exactly "2049:512";
  // a child whose stderr was redirected inherits the variable but fails the match and logs as
  // text.
  const QByteArray stream = qgetenv("JOURNAL_STREAM");
  if (stream.isEmpty()) return false;
  struct stat st{};
  if (fstat(fileno(stderr), &st) != 0) return false;
  return stream == QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// Written once by installHandler and read by every message after it.
bool useJournal = false;
#endif

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Messages logged without a category, such as plain qDebug, show as "default".
  const char* category = context.category ? context.category : "default";
#ifdef VELTO_HAVE_JOURNALD
  if (useJournal) {
    // The category goes in a field of its own rather than into the text; the argument list ends in
    // nullptr as sd_journal_send requires.
    sd_journal_send("MESSAGE=%s", qUtf8Printable(message), "PRIORITY=%d", journalPriority(type),
                    "SYSLOG_IDENTIFIER=velto", "VELTO_CATEGORY=%s", category, nullptr);
    return;
  }
#endif
  // The line is built before the lock is taken, so the mutex covers only the write and keeps lines
  // from different threads whole.
  static QMutex mutex;
  const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                          category + ' ' + levelName(type) + ": " + message.toUtf8() + '\n';
  QMutexLocker lock(&mutex);
  std::fputs(line.constData(), stderr);
  std::fflush(stderr);
}

}  // namespace

void installHandler() {
#ifdef VELTO_HAVE_JOURNALD
  useJournal = stderrIsJournal();
#endif
  qInstallMessageHandler(handleMessage);
}

}  // namespace velto::log
