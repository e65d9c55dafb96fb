#pragma once

#include "config/AppState.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

// Linking a device: the code to enter on the website (a click copies it and
// says "Copied!" for a moment), a button opening the link page, the time left
// and, once the code has expired, a button for a new one. Shows only while
// linking.
class LinkCodeSection : public QWidget {
  Q_OBJECT

 public:
  explicit LinkCodeSection(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  void updateCountdown(int secondsLeft);
  void showCodeExpired();
  // Get New Code once the code has expired, else the button opening the link page.
  QWidget* primaryAction() const;

  // The code was clicked (before "Copied!" replaces it).
  Q_SIGNAL void codeClicked();
  Q_SIGNAL void openLinkPageRequested();
  // The button disables itself until the next state.
  Q_SIGNAL void newCodeRequested();
  Q_SIGNAL void heightChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void copyCode();

  QLabel* m_linkInstructionLabel;
  QLabel* m_codeLabel;
  QPushButton* m_openBrowserButton;
  QLabel* m_countdownLabel;
  QLabel* m_linkStatusLabel;
  QPushButton* m_newCodeButton;
  QString m_codeBeforeCopied;  // the code shown before "Copied!"
};

}  // namespace velto
