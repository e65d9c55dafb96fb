#pragma once

#include "config/AppState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velto {

class SeparatorLine;

// The bottom of the panel: under a rule, Start at login above Try Again
// (while the service can't be reached), Settings… and Quit; while recording
// or uploading only Quit, so quitting can still ask about the recording; and
// under them the line saying what could not be opened, selectable to copy.
class PanelFooter : public QWidget {
 public:
  explicit PanelFooter(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  // Until the next state, also where the buttons are hidden.
  void showOpenFailure(const QString& text);
  // Without calling back; none hides the check box (the build cannot start with the session).
  void setStartAtLogin(std::optional<bool> on);

  std::function<void()> onStartAtLoginToggled;  // the check box holds the wish
  std::function<void()> onTryAgain;
  std::function<void()> onSettings;
  std::function<void()> onQuit;

  QWidget* footerRow;  // the rule, start at login, the buttons
  SeparatorLine* sep2;
  QCheckBox* startAtLoginCheck;
  QPushButton* tryAgainButton;
  QPushButton* settingsButton;
  QPushButton* quitButton;
  QLabel* openFailedLabel;

 private:
  void setRowShown(bool shown);

  bool m_startAtLoginOffered = true;
};

}  // namespace velto
