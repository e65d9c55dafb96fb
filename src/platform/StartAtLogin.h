#pragma once

#include <QString>

#include <expected>
#include <memory>

namespace velto {

// Starting Velto with the desktop session ("Start at login").
class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;

  // Whether the session starts it; the desktop's own settings may change that.
  virtual bool isEnabled() const = 0;
  // Both fail with a sentence naming what could not be changed and why.
  virtual std::expected<void, QString> enable(const QString& program) const = 0;
  virtual std::expected<void, QString> disable() const = 0;
};

// How this build starts with the session (the XDG autostart entry on Linux);
// none where it has no way, and "Start at login" is not offered.
std::shared_ptr<StartAtLogin> makeStartAtLogin();

}  // namespace velto
