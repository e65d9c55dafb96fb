#pragma once

#include <QString>

#include <optional>

namespace velto {

// The parsed config.toml.
struct AppConfig {
  QString licenseKey;
  QString email;
  QString server;
  bool keepRecordings = false;
  std::optional<QString> recordingsDir;  // as written; "~" is expanded by the recorder

  bool operator==(const AppConfig&) const = default;
};

}  // namespace velto
