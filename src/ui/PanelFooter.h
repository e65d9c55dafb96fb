#pragma once

#include "config/AppState.h"

#include <QWidget>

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
  Q_OBJECT

 public:
  explicit PanelFooter(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  // Until the next state, also where the buttons are hidden.
  void showOpenFailure(const QString& text);
  // Without calling back; none hides the check box (the build cannot start with the session).
  void setStartAtLogin(std::optional<bool> on);
  // Try Again, while the service can't be reached.
  QWidget* primaryAction() const;

  Q_SIGNAL void startAtLoginToggled(bool on);  // by the user
  Q_SIGNAL void tryAgainRequested();
  Q_SIGNAL void settingsRequested();
  Q_SIGNAL void quitRequested();

 private:
  QWidget* m_footerRow;  // the rule, start at login, the buttons
  SeparatorLine* m_sep2;
  QCheckBox* m_startAtLoginCheck;
  QPushButton* m_tryAgainButton;
  QPushButton* m_settingsButton;
  QPushButton* m_quitButton;
  QLabel* m_openFailedLabel;
  void setRowShown(bool shown);

  bool m_startAtLoginOffered = true;
};

}  // namespace velto
