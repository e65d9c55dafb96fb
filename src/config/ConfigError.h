#pragma once

#include <QString>

namespace velto {

// Why config.toml could not be used. The coordinator logs it and starts linking.
struct ConfigError {
  enum class Kind { fileNotFound, missingField, parseError };

  Kind kind;
  QString detail;  // the expected path, the missing key, or the read failure

  static ConfigError fileNotFound(QString path) { return {Kind::fileNotFound, std::move(path)}; }
  static ConfigError missingField(QString key) { return {Kind::missingField, std::move(key)}; }
  static ConfigError parseError(QString message) { return {Kind::parseError, std::move(message)}; }

  QString description() const;
  bool operator==(const ConfigError&) const = default;
};

// A failed file-system operation, described for people (no full paths).
struct FileError {
  QString message;

  QString description() const { return message; }
};

}  // namespace velto
