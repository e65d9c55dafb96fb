#pragma once

#include "config/AudioLevels.h"

#include <QWidget>

class QLabel;

namespace velto {

class LevelMeterView;

// The panel's two meters while recording: what the microphone hears and what
// the call plays, each under the name of its device, so a muted microphone or
// a call on the wrong output shows at once.
class LevelMeters : public QWidget {
 public:
  explicit LevelMeters(QWidget* parent = nullptr);

  // The devices' descriptions; empty names the side only.
  void setDevices(const QString& microphone, const QString& output);
  // Levels in dB; the bars show -50 dB and below as empty, 0 dB as full, and
  // are redrawn here.
  void setLevels(float microphoneDb, float callAudioDb);
  void showLevels(const AudioLevels& levels);

  static float barLevel(float db);

  QLabel* microphoneLabel;
  LevelMeterView* microphone;
  QLabel* callAudioLabel;
  LevelMeterView* callAudio;
};

}  // namespace velto
