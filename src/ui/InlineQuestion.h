#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

// A question asked in the panel itself, where the click happened ("Discard
// this recording?"): a popup would close the panel, and a dialog is a lot for
// one yes or no. Hidden until ask(); either answer hides it again.
class InlineQuestion : public QWidget {
  Q_OBJECT

 public:
  InlineQuestion(const QString& name, const QString& confirmText, const QString& withdrawText);

  void ask(const QString& question);
  void withdraw();  // hides it, as "no" does, without calling back
  bool isAsking() const { return !isHidden(); }

  Q_SIGNAL void confirmed();
  Q_SIGNAL void closed();  // after either answer

  QLabel* questionLabel;
  QPushButton* confirmButton;
  QPushButton* withdrawButton;

 private:
  void answer(bool yes);
};

}  // namespace velto
