#pragma once

#include "config/AppState.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velto {

class InlineQuestion;
class LevelMeters;

// The recording itself: the level meters and the clock while recording, the
// action button (Start Recording, Stop & Upload, Uploading…) and Cancel,
// which asks "Discard this recording?" in place before anything is thrown
// away. Shows while there is an action: ready, recording, uploading.
class RecordingSection : public QWidget {
 public:
  explicit RecordingSection(QWidget* parent = nullptr);

  // `durationText` is the clock ("00:00" outside a recording).
  void showCommonPart(const QString& durationText);
  void showState(const AppState& state);
  bool isRecording() const { return m_isRecording; }

  // The action button disables itself when clicked, until the next state.
  std::function<void()> onStartRecording;
  std::function<void()> onStopRecording;
  std::function<void()> onCancelRecording;  // after the user confirmed
  std::function<void()> onHeightChanged;  // the question opened or closed

  LevelMeters* levelMeters;  // microphone and call audio
  QLabel* durationLabel;
  QPushButton* actionButton;
  QPushButton* cancelButton;        // asks discardQuestion first
  InlineQuestion* discardQuestion;  // Discard / Keep Recording

 private:
  // The action button's text, and what a screen reader says for it when that differs.
  void showAction(const QString& text, const QString& spokenName = {});
  void heightChanged();

  bool m_isRecording = false;
};

}  // namespace velto
