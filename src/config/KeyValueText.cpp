#include "config/KeyValueText.h"

#include <QList>
#include <QStringDecoder>

namespace velto {

namespace {

bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Only tabs and Unicode space separators (Zs) are trimmed.
bool isTrimmable(QChar c) { return c.unicode() == 0x0009 || c.category() == QChar::Separator_Space; }

QStringView trimmed(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimmable(text[begin])) ++begin;
  while (end > begin && isTrimmable(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// A value as written after the `=`: a quoted string (a backslash escapes a
// quote or a backslash) or bare text, either followed by an optional
// `# comment`. Text that fits neither reads as it stands.
QString valueOf(QStringView value) {
  if (value.size() >= 2 && value.front() == QLatin1Char('"')) {
    QString inner;
    for (qsizetype i = 1; i < value.size(); ++i) {
      const QChar c = value[i];
      const bool escape = c == QLatin1Char('\\') && i + 1 < value.size() &&
                          (value[i + 1] == QLatin1Char('"') || value[i + 1] == QLatin1Char('\\'));
      if (escape) {
        inner += value[++i];
      } else if (c == QLatin1Char('"')) {
        const QStringView rest = trimmed(value.mid(i + 1));
        if (rest.isEmpty() || rest.front() == QLatin1Char('#')) return inner;
        break;
      } else {
        inner += c;
      }
    }
    return value.toString();
  }
  for (qsizetype i = 1; i < value.size(); ++i) {
    if (value[i] == QLatin1Char('#') && isTrimmable(value[i - 1])) return trimmed(value.left(i)).toString();
  }
  return value.toString();
}

void readLine(QStringView rawLine, KeyValueMap& into) {
  const QStringView line = trimmed(rawLine);
  if (line.isEmpty() || line.front() == QLatin1Char('#')) return;
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  if (equals < 0) return;
  into.insert(trimmed(line.left(equals)).toString(), valueOf(trimmed(line.mid(equals + 1))));
}

}  // namespace

KeyValueMap parseKeyValueText(QStringView text) {
  KeyValueMap map;
  qsizetype lineStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (isLineBreak(text[i])) {
      readLine(text.mid(lineStart, i - lineStart), map);
      lineStart = i + 1;
    }
  }
  readLine(text.mid(lineStart), map);
  return map;
}

std::optional<QString> withKeyValue(const QString& text, const QString& key, const std::optional<QString>& value) {
  // The text as lines ending in a line feed; a carriage return before it stays with the line's end.
  struct Line {
    QStringView content;
    QStringView end;
  };
  QList<Line> lines;
  for (qsizetype start = 0; start < text.size();) {
    qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
    const qsizetype next = feed < 0 ? text.size() : feed + 1;
    qsizetype contentEnd = feed < 0 ? text.size() : feed;
    if (contentEnd > start && text[contentEnd - 1] == QLatin1Char('\r')) --contentEnd;
    lines.append({QStringView(text).mid(start, contentEnd - start), QStringView(text).mid(contentEnd, next - contentEnd)});
    start = next;
  }
  qsizetype last = -1;
  QList<bool> setsKey(lines.size(), false);
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const KeyValueMap read = parseKeyValueText(lines[i].content);
    if (!read.contains(key)) continue;
    for (QChar c : lines[i].content)
      if (isLineBreak(c)) return std::nullopt;
    setsKey[i] = true;
    last = i;
  }
  const QString newLine = value ? keyValueLine(key, *value) : QString();
  QString result;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // An earlier line for the key no longer counts and stays as it is;
    // without a value every one goes, or an earlier one would count again.
    if (setsKey[i] && !value) continue;
    result += setsKey[i] && i == last ? QStringView(newLine) : lines[i].content;
    result += lines[i].end;
  }
  if (value && last < 0) {
    const QString lineEnd = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
    if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n'))) result += lineEnd;
    result += newLine + lineEnd;
  }
  return result;
}

QString quoteValue(QStringView value) {
  QString escaped = value.toString();
  for (QChar& c : escaped) {
    if (isLineBreak(c)) c = QLatin1Char(' ');
  }
  escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
  escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString keyValueLine(const QString& key, const QString& value) { return key + QStringLiteral(" = ") + quoteValue(value); }

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace velto
