#include "config/KeyValueText.h"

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

QString unquoted(QStringView value) {
  const bool quoted = value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"');
  if (!quoted) return value.toString();
  QString inner = value.mid(1, value.size() - 2).toString();
  inner.replace(QLatin1String("\\\""), QLatin1String("\""));
  inner.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  return inner;
}

void readLine(QStringView rawLine, KeyValueMap& into) {
  const QStringView line = trimmed(rawLine);
  if (line.isEmpty() || line.front() == QLatin1Char('#')) return;
  const qsizetype equals = line.indexOf(QLatin1Char('='));
  if (equals < 0) return;
  into.insert(trimmed(line.left(equals)).toString(), unquoted(trimmed(line.mid(equals + 1))));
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
