/*
 * Captures Qt log output into one process-wide list. The constructor clears the list, enables
 * debug output for the application's categories and installs collect as the message handler,
 * keeping the handler it replaces. The destructor restores that handler and resets the filter
 * rules. Every access to the list holds the one mutex, and the query methods work on the copy
 * returned by lines().
 */
#include "LogCapture.h"

#include <QLoggingCategory>
#include <mutex>
#include <QStringList>

namespace velto::test {

namespace {
std::mutex mutex;  // std::mutex, so ThreadSanitizer sees lines logged from audio queues
QList<LogLine> captured;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::lock_guard lock(mutex);
  // Messages without a category are filed under "default".
  captured.append({QString::fromUtf8(context.category ? context.category : "default"), type, message});
}

const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "warning";
    case QtCriticalMsg: return "error";
    case QtFatalMsg: return "fatal";
  }
  // Reached only for values outside the listed message types.
  return "?";
}
}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard lock(mutex);
    captured.clear();
  }
  // setFilterRules replaces any earlier rules; the destructor clears them with an empty string.
  QLoggingCategory::setFilterRules(QStringLiteral("com.velto.meet.*.debug=true"));
  previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
  // Restoring the saved handler is correct only when captures do not nest.
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
}

QList<LogLine> LogCapture::lines() const {
  std::lock_guard lock(mutex);
  return captured;
}

QStringList LogCapture::messages(const QString& category) const {
  QStringList result;
  for (const LogLine& line : lines()) {
    if (line.category == category) result << line.message;
  }
  return result;
}

bool LogCapture::contains(QtMsgType level, const QString& category, const QString& message) const {
  for (const LogLine& line : lines()) {
    if (line.level == level && line.category == category && line.message == message) return true;
  }
  return false;
}

QString LogCapture::dump() const {
  QStringList text;
  for (const LogLine& line : lines())
    text << line.category + QLatin1Char(' ') + QLatin1String(levelName(line.level)) + QLatin1String(": ") + line.message;
  return text.join(QLatin1Char('\n'));
}

}  // namespace velto::test
