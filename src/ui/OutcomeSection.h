#pragma once

#include "config/AppState.h"
#include "ui/SystemColors.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velto {

// What became of the last step, in a line of its shade: why the program is
// not configured, the account linked, the upload under way, done or failed,
// and a note under the form. A failed upload offers Retry Upload (or
// Re-link Device when the key was refused) and New Recording.
class OutcomeSection : public QWidget {
 public:
  explicit OutcomeSection(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  // A note until the next state ("Nothing was recorded.", why a recording could not start).
  void showNotice(const QString& text, ui::TextShade shade);

  // Retry and Re-link disable themselves when clicked, until the next state.
  std::function<void()> onRetryUpload;
  std::function<void()> onNewRecording;
  std::function<void()> onRelink;

  QLabel* statusLabel;  // plain text: services write messages too
  QWidget* recoveryRow;  // retry, new recording, re-link
  QPushButton* retryButton;
  QPushButton* newRecordingButton;
  QPushButton* relinkButton;

 private:
  void setStatus(const QString& text, ui::TextShade shade);
};

}  // namespace velto
