#pragma once

#include "config/AppState.h"
#include "ui/LevelMeters.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

class InlineQuestion;

// The recording itself: the level meters and the clock while recording, the
// action button (Start Recording, Stop & Upload, Uploading…) with Pause (or
// Resume) beside it while recording, and Cancel, which asks "Discard this
// recording?" in place before anything is thrown away. Shows while there is
// an action: ready, recording, uploading.
class RecordingSection : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingSection(QWidget* parent = nullptr);

  // `durationText` is the clock ("00:00" outside a recording).
  void showCommonPart(const QString& durationText);
  void showState(const AppState& state);
  void showElapsed(const QString& durationText);
  void showLevels(const AudioLevels& levels);
  bool isRecording() const { return m_isRecording; }
  // Clicks the action button when it shows and can be clicked; false when not.
  bool pressAction();
  // Start Recording or Stop & Upload.
  QWidget* primaryAction() const;
  // While ready: "APP is using the microphone. Record this meeting?" above
  // Start Recording; empty hides it.
  void showCallOffer(const QString& application);
  // While recording: the countdown to a stop ("The call ended. Stopping in
  // 30 s") with Keep Recording; empty hides it.
  void showAutoStop(const QString& text);
  // While paused for long: whether to stop, with Stop & Upload and Keep Paused.
  void askAboutLongPause(bool ask);

  // The action button disables itself when clicked, until the next state.
  Q_SIGNAL void startRequested();
  Q_SIGNAL void stopRequested();
  Q_SIGNAL void cancelRequested();  // after the user confirmed
  Q_SIGNAL void heightChanged();    // the question opened or closed
  Q_SIGNAL void recordCallRequested();
  Q_SIGNAL void callOfferDeclined();  // "Not now"
  Q_SIGNAL void keepRecordingRequested();
  Q_SIGNAL void pauseRequested();
  Q_SIGNAL void resumeRequested();

 private:
  // The action button's text, and what a screen reader says for it when that differs.
  void showAction(const QString& text, const QString& spokenName = {});
  void sizeChanged();

  LevelMeters* m_levelMeters;  // microphone and call audio
  QLabel* m_durationLabel;
  QPushButton* m_actionButton;
  QPushButton* m_pauseButton;         // Pause, or Resume while paused
  QLabel* m_pausedLabel;
  InlineQuestion* m_longPauseQuestion;  // Stop & Upload / Keep Paused
  QPushButton* m_cancelButton;        // asks m_discardQuestion first
  InlineQuestion* m_discardQuestion;  // Discard / Keep Recording
  InlineQuestion* m_callOffer;        // Record / Not now
  QLabel* m_autoStopLabel;
  QPushButton* m_keepRecordingButton;
  bool m_isRecording = false;
  bool m_isPaused = false;
  int m_actionMinimumWidth = 0;  // alone: a large target; beside Pause: as wide as its text
};

}  // namespace velto
