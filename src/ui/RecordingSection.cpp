#include "ui/RecordingSection.h"

#include "ui/InlineQuestion.h"
#include "ui/LevelMeters.h"
#include "ui/PanelControls.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

using ui::ButtonSize;
using ui::TextShade;

namespace {

// The clock must not jitter as digits change: the system font when its digits
// already share one width, else the fixed-pitch font.
QFont clockFont() {
  const QFont font = ui::systemFont(28, QFont::Light);
  const QFontMetrics metrics(font);
  const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero) return ui::fixedPitchFont(28, QFont::Light);
  }
  return font;
}

// A button's title without Qt's mnemonic marker doubling.
QString buttonTitle(const QString& text) { return QString(text).replace(u"&"_s, u"&&"_s); }

}  // namespace

RecordingSection::RecordingSection(QWidget* parent) : QWidget(parent) {
  setObjectName(u"recordingSection"_s);
  levelMeters = new LevelMeters;
  durationLabel = ui::makeLabel(u"durationLabel"_s, u"00:00"_s, 28, TextShade::primary);
  durationLabel->setFont(clockFont());
  actionButton = ui::makeButton(u"actionButton"_s, u"Start Recording"_s, ButtonSize::Large, 13, QFont::Medium);
  cancelButton = ui::makeButton(u"cancelButton"_s, u"Cancel"_s, ButtonSize::Small, 11);
  cancelButton->setAccessibleDescription(u"Throws this recording away, after asking"_s);
  discardQuestion = new InlineQuestion(u"discardQuestion"_s, u"Discard"_s, u"Keep Recording"_s);

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(levelMeters);
  column->addWidget(durationLabel);
  column->addWidget(actionButton, 0, Qt::AlignHCenter);
  column->addWidget(cancelButton, 0, Qt::AlignHCenter);
  column->addWidget(discardQuestion);
  ui::setShown({levelMeters, durationLabel, cancelButton}, false);

  connect(actionButton, &QPushButton::clicked, this, [this] {
    actionButton->setEnabled(false);
    const std::function<void()>& callback = m_isRecording ? onStopRecording : onStartRecording;
    if (callback) callback();
  });
  // Cancel throws a meeting away: it asks first, in the panel.
  connect(cancelButton, &QPushButton::clicked, this, [this] {
    cancelButton->hide();
    discardQuestion->ask(u"Discard this recording?"_s);
    heightChanged();
  });
  discardQuestion->onConfirm = [this] {
    if (onCancelRecording) onCancelRecording();
  };
  discardQuestion->onClosed = [this] {
    if (m_isRecording) cancelButton->show();
    heightChanged();
  };
}

void RecordingSection::showCommonPart(const QString& durationText) {
  m_isRecording = false;
  durationLabel->setText(durationText);
  ui::setShown({cancelButton, levelMeters, durationLabel, discardQuestion}, false);
  actionButton->show();
  // These buttons disable themselves when clicked; each state starts them afresh.
  actionButton->setEnabled(true);
  cancelButton->setEnabled(true);
}

void RecordingSection::showState(const AppState& state) {
  if (std::holds_alternative<state::Ready>(state)) {
    showAction(u"Start Recording"_s);
  } else if (std::holds_alternative<state::Recording>(state)) {
    m_isRecording = true;
    showAction(u"■  Stop & Upload"_s, u"Stop & Upload"_s);
    ui::setShown({cancelButton, levelMeters, durationLabel}, true);
  } else if (std::holds_alternative<state::Uploading>(state)) {
    showAction(u"Uploading…"_s);
    actionButton->setEnabled(false);
  } else {
    actionButton->hide();
  }
  ui::showWhileAnyControlShows(this);
}

void RecordingSection::showAction(const QString& text, const QString& spokenName) {
  actionButton->setText(buttonTitle(text));
  actionButton->setAccessibleName(spokenName.isEmpty() ? text : spokenName);
}

void RecordingSection::heightChanged() {
  ui::showWhileAnyControlShows(this);
  if (onHeightChanged) onHeightChanged();
}

}  // namespace velto
