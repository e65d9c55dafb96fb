#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// The flat `key = value` text that config.toml and state.toml are written in: a
// small subset of TOML with no sections and no types; a `# comment` may follow
// a value.
namespace velto {

using KeyValueMap = QMap<QString, QString>;

// Reads every `key = value` line; never fails. Lines that don't fit are skipped
// and a repeated key keeps its last value.
KeyValueMap parseKeyValueText(QStringView text);

// The writers' quoting: backslashes doubled, double quotes escaped, the whole in
// double quotes. Line breaks inside the value become spaces, since the format has
// no way to carry them and they would otherwise start a new line (a new key).
QString quoteValue(QStringView value);

// One `key = "value"` line, without its line end.
QString keyValueLine(const QString& key, const QString& value);

// `text` with `key` set to `value`, or with every line that sets `key` taken
// out when there is no value. The line that sets it now (the last, which is
// the one that counts) becomes a `key = "value"` line; without one, that line
// goes at the end in the text's own line ends. Every other line, comment and
// unknown key stays byte for byte. Nothing when a line setting `key` shares
// its line feed with other lines (another line break inside it), which could
// not be changed alone.
std::optional<QString> withKeyValue(const QString& text, const QString& key, const std::optional<QString>& value);

// Strict UTF-8: nothing when the bytes are not valid UTF-8 (a leading BOM is dropped).
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace velto
