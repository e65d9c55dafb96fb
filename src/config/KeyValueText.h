#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// The flat `key = value` text that config.toml and state.toml are written in: a
// small subset of TOML with no sections, no types and no inline comments.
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

// Strict UTF-8: nothing when the bytes are not valid UTF-8 (a leading BOM is dropped).
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace velto
