#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

// A question asked in the panel itself, where the click happened ("Discard
// this recording?"): a popup would close the panel, and a dialog is a lot for
// one yes or no. Hidden until ask(); any answer hides it again. A question
// may offer a second way to say yes (an alternative), between the two.
class InlineQuestion : public QWidget {
  Q_OBJECT

 public:
  InlineQuestion(const QString& name, const QString& confirmText, const QString& withdrawText);

  void ask(const QString& question);
  // Asks with these answers: `alternativeText` empty for a plain yes or no.
  void ask(const QString& question, const QString& confirmText, const QString& alternativeText);
  void withdraw();  // hides it, as "no" does, without calling back
  bool isAsking() const { return !isHidden(); }

  Q_SIGNAL void confirmed();
  Q_SIGNAL void alternativeChosen();
  Q_SIGNAL void declined();  // the withdraw button, clicked
  Q_SIGNAL void closed();  // after either answer

  QLabel* questionLabel;
  QPushButton* confirmButton;
  QPushButton* alternativeButton;  // hidden unless asked with one
  QPushButton* withdrawButton;

 private:
  enum class Answer { confirm, alternative, withdraw };
  void answer(Answer answer);
};

}  // namespace velto
