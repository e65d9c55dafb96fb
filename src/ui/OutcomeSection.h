#pragma once

#include "config/AppState.h"
#include "ui/SystemColors.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

// What became of the last step, in a line of its shade: why the program is
// not configured, the account linked, the upload under way, done or failed,
// and a note under the form. A failed upload offers Retry Upload (Retry Now
// while it is tried again by itself, or Re-link Device when the key was
// refused) and New Recording.
class OutcomeSection : public QWidget {
  Q_OBJECT

 public:
  explicit OutcomeSection(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  // A note until the next state ("Nothing was recorded.", why a recording could not start).
  void showNotice(const QString& text, ui::TextShade shade);
  // Retry Upload, or Re-link Device when the key was refused.
  QWidget* primaryAction() const;

  // Retry and Re-link disable themselves when clicked, until the next state.
  Q_SIGNAL void retryRequested();
  Q_SIGNAL void newRecordingRequested();
  Q_SIGNAL void relinkRequested();

 private:
  void setStatus(const QString& text, ui::TextShade shade);

  QLabel* m_statusLabel;  // plain text: services write messages too
  QWidget* m_recoveryRow;  // retry, new recording, re-link
  QPushButton* m_retryButton;
  QPushButton* m_newRecordingButton;
  QPushButton* m_relinkButton;
};

}  // namespace velto
