#pragma once

#include "config/AppState.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velto {

// Linking a device: the code to enter on the website (a click copies it and
// says "Copied!" for a moment), a button opening the link page, the time left
// and, once the code has expired, a button for a new one. Shows only while
// linking.
class LinkCodeSection : public QWidget {
 public:
  explicit LinkCodeSection(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  void updateCountdown(int secondsLeft);
  void showCodeExpired();

  std::function<void()> onCodeClicked;  // before "Copied!" replaces the code
  std::function<void()> onOpenBrowser;
  std::function<void()> onGetNewCode;  // the button disables itself until the next state

  QLabel* linkInstructionLabel;
  QLabel* codeLabel;
  QPushButton* openBrowserButton;
  QLabel* countdownLabel;
  QLabel* linkStatusLabel;
  QPushButton* newCodeButton;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void codeClicked();

  QString m_codeBeforeCopied;  // the code shown before "Copied!"
};

}  // namespace velto
