/*
 * Stacks a caption and a thin meter for the microphone and another for call audio, and feeds them
 * from AudioLevels. showLevels sets the captions first, then the levels. setLevels maps dB onto
 * the bars' 0..1 range and calls update(), since the meters only store the values they are given.
 */
#include "ui/LevelMeters.h"

#include "ui/LevelMeterView.h"
#include "ui/PanelControls.h"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velto {

namespace {

LevelMeterView* makeMeter(const QString& name, const QString& spokenName) {
  auto* meter = ui::named(new LevelMeterView, name);
  meter->setFixedHeight(6);
  meter->setAccessibleName(spokenName);
  return meter;
}

QString sideText(const QString& side, const QString& device) {
  // "Microphone" with device "USB Mic" gives "Microphone · USB Mic"; an empty device leaves just
  // "Microphone".
  return device.isEmpty() ? side : side + u" · "_s + device;
}

}  // namespace

LevelMeters::LevelMeters(QWidget* parent) : QWidget(parent) {
  setObjectName(u"levelMeters"_s);
  microphoneLabel = ui::makeLabel(u"microphoneMeterLabel"_s, u"Microphone"_s, 11, ui::TextShade::secondary);
  microphone = makeMeter(u"microphoneMeter"_s, u"Microphone level"_s);
  callAudioLabel = ui::makeLabel(u"callAudioMeterLabel"_s, u"Call audio"_s, 11, ui::TextShade::secondary);
  callAudio = makeMeter(u"callAudioMeter"_s, u"Call audio level"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(microphoneLabel);
  layout->addWidget(microphone);
  layout->addSpacing(4);
  layout->addWidget(callAudioLabel);
  layout->addWidget(callAudio);
}

void LevelMeters::setDevices(const QString& microphoneName, const QString& output) {
  const auto elided = [](QLabel* label, const QString& text) {
    // The tooltip keeps the full, unelided text, so comparing against it skips re-eliding while
    // the device stays the same.
    if (label->toolTip() == text) return;  // asked every tick, changed rarely
    // A label not yet laid out has width 0, so the scaled design width stands in for it.
    const int width = label->width() > 0 ? label->width() : ui::scaled(248);  // the panel's design content width
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, width));
    label->setToolTip(text);
  };
  elided(microphoneLabel, sideText(u"Microphone"_s, microphoneName));
  elided(callAudioLabel, sideText(u"Call audio"_s, output));
}

// Linear from -50 dB to 0 dB: -50 gives 0, -25 gives 0.5, and 0 gives 1. Anything quieter or
// louder is clamped to 0 or 1.
float LevelMeters::barLevel(float db) { return std::clamp((db + 50.0f) / 50.0f, 0.0f, 1.0f); }

void LevelMeters::setLevels(float microphoneDb, float callAudioDb) {
  microphone->setLevel(barLevel(microphoneDb));
  callAudio->setLevel(barLevel(callAudioDb));
  // Both bars are redrawn only here, because setLevel stores the value without repainting.
  microphone->update();
  callAudio->update();
}

void LevelMeters::showLevels(const AudioLevels& levels) {
  setDevices(levels.microphoneDevice, levels.outputDevice);
  setLevels(levels.microphoneDb, levels.callAudioDb);
}

}  // namespace velto
