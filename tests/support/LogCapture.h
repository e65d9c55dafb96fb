#pragma once

#include "Printers.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QtGlobal>

namespace velto::test {

struct LogLine {
  QString category;  // e.g. "com.velto.meet.Config"
  QtMsgType level;
  QString message;
};

// Collects every log line (debug included) from construction to destruction,
// from any thread. Only one capture may be active at a time.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QList<LogLine> lines() const;
  // The messages of one category, in order.
  QStringList messages(const QString& category) const;
  bool contains(QtMsgType level, const QString& category, const QString& message) const;
  QString dump() const;  // for failure output
};

}  // namespace velto::test
