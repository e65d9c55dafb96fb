#pragma once

#include "platform/StartAtLogin.h"

namespace velto {

// Starting with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/velto.desktop (~/.config by default). Turning it
// on writes the entry that also ships in share/velto, with Exec naming this
// very program; turning it off removes the file. An entry the desktop's own
// settings have switched off (Hidden=true, X-GNOME-Autostart-enabled=false)
// counts as off.
class AutostartEntry final : public StartAtLogin {
 public:
  explicit AutostartEntry(QString path = defaultPath());
  static QString defaultPath();
  const QString& path() const { return m_path; }

  bool isEnabled() const override;
  // Both fail with a sentence naming the file and the reason.
  std::expected<void, QString> enable(const QString& program) const override;
  std::expected<void, QString> disable() const override;

 private:
  QString m_path;
};

// `program` as the first argument of an Exec key: quoted and escaped where
// the desktop entry format needs it, so that any path starts this program.
QString desktopExecArgument(const QString& program);

}  // namespace velto
