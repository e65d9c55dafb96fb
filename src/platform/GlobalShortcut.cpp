#include "platform/GlobalShortcut.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

// `velto --toggle` bound by the user in the desktop's own keyboard settings.
class CommandShortcut final : public GlobalShortcut {
 public:
  Kind kind() const override { return Kind::command; }
  std::optional<QString> trigger() const override { return std::nullopt; }
  void bind() override {}
  void remove() override {}
};

// Characters a shell and GLib's command-line parser take as they are.
bool needsNoQuotes(const QString& word) {
  static const QRegularExpression plain(u"^[A-Za-z0-9_@%+=:,./-]+$"_s);
  return plain.match(word).hasMatch();
}

// Single quotes keep everything but a single quote, which closes them, is
// escaped and opens them again.
QString shellQuoted(const QString& word) {
  if (needsNoQuotes(word)) return word;
  QString quoted = word;
  quoted.replace(u"'"_s, u"'\\''"_s);
  return u"'"_s + quoted + u"'"_s;
}

}  // namespace

QString toggleCommand(const QString& program) { return shellQuoted(program) + u" --toggle"_s; }

std::unique_ptr<GlobalShortcut> makeCommandShortcut() { return std::make_unique<CommandShortcut>(); }

}  // namespace velto
