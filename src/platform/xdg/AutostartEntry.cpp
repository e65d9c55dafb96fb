/*
 * Reads, writes and removes the autostart desktop entry at one path. isEnabled scans the file for
 * a line that switches it off. enable rebuilds the entry from autostartEntryText, points its Exec
 * line at the given program and replaces the file atomically, while disable deletes it.
 * desktopExecArgument does the quoting and escaping that the Exec value needs.
 */
#include "platform/xdg/AutostartEntry.h"

#include "platform/xdg/AutostartEntryText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

// Characters that make the desktop entry format need a quoted argument.
constexpr QStringView reservedCharacters = u" \t\n\"'\\><~|&;$*?#()`";

// Trimming lets the newline from readLine and surrounding spaces still match.
bool switchedOff(const QByteArray& line) {
  const QByteArray trimmed = line.trimmed();
  return trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false";
}

}  // namespace

AutostartEntry::AutostartEntry(QString path) : m_path(std::move(path)) {}

QString AutostartEntry::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart/velto.desktop"_s;
}

// A missing or unreadable file counts as off, as does one with a switched-off line anywhere in it.
bool AutostartEntry::isEnabled() const {
  QFile file(m_path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  while (!file.atEnd())
    if (switchedOff(file.readLine())) return false;
  return true;
}

std::expected<void, QString> AutostartEntry::enable(const QString& program) const {
  QByteArray text;
  for (const QByteArray& line : QByteArray(autostartEntryText).split('\n')) {
    if (line.isEmpty()) continue;
    // Empty lines are dropped, and a line starting with Exec= is replaced whole.
    text += line.startsWith("Exec=") ? "Exec=" + desktopExecArgument(program).toUtf8() : line;
    text += '\n';
  }
  const QString directory = QFileInfo(m_path).absolutePath();
  if (!QDir().mkpath(directory)) return std::unexpected(u"Could not create %1."_s.arg(directory));
  // QSaveFile replaces the file only on commit, so a failed write leaves any old entry in place.
  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    return std::unexpected(u"Could not write %1: %2"_s.arg(m_path, file.errorString()));
  return {};
}

std::expected<void, QString> AutostartEntry::disable() const {
  QFile file(m_path);
  // A file that is already gone counts as disabled.
  if (!file.exists() || file.remove()) return {};
  return std::unexpected(u"Could not remove %1: %2"_s.arg(m_path, file.errorString()));
}

QString desktopExecArgument(const QString& program) {
  QString argument = program;
  if (std::ranges::any_of(program, [](QChar c) { return reservedCharacters.contains(c); })) {
    argument.clear();
    for (const QChar c : program) {
      if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') argument += u'\\';
      argument += c;
    }
    argument = u'"' + argument + u'"';
  }
  // Then the escapes every string value has, and %% for a literal percent sign.
  QString value;
  for (const QChar c : argument) {
    if (c == u'\\') value += u"\\\\"_s;
    else if (c == u'\n') value += u"\\n"_s;
    else if (c == u'\t') value += u"\\t"_s;
    else if (c == u'\r') value += u"\\r"_s;
    else if (c == u'%') value += u"%%"_s;
    else value += c;
  }
  return value;
}

std::shared_ptr<StartAtLogin> makeStartAtLogin() { return std::make_shared<AutostartEntry>(); }

}  // namespace velto
