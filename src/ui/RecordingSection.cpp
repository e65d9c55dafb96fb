/*
 * Builds the recording section as one column: the call offer, the auto-stop notice with Keep
 * Recording, the level meters, the clock, the paused note, the long-pause question, a centred row
 * of Pause and the action button, then Cancel and its discard question. Clicks and answers leave
 * as signals, and the widgets reflect a new state only when the caller shows it. showState reads
 * the AppState variant and sets m_isRecording and m_isPaused, which the click handlers read to
 * choose which signal to send. showState never hides the recording widgets itself; only
 * showCommonPart hides them and resets both flags. Every change in which questions or notices show
 * goes through sizeChanged, which ends in heightChanged.
 */
#include "ui/RecordingSection.h"

#include "ui/InlineQuestion.h"
#include "ui/LevelMeters.h"
#include "ui/PanelControls.h"

#include <QFontMetrics>
#include <QHBoxLayout>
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
  // Compares each digit's advance with that of '0'. For example, if '1' is narrower than '0', the
  // loop stops at '1' and returns the fixed-pitch font at the same size and weight.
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
  m_levelMeters = new LevelMeters;
  // The label is made at size 28, and the next line replaces its font with clockFont's pick.
  m_durationLabel = ui::makeLabel(u"durationLabel"_s, u"00:00"_s, 28, TextShade::primary);
  m_durationLabel->setFont(clockFont());
  m_actionButton = ui::makeButton(u"actionButton"_s, u"Start Recording"_s, ButtonSize::Large, 13, QFont::Medium);
  // Kept so showCommonPart can restore the large width after a recording has set it to 0.
  m_actionMinimumWidth = m_actionButton->minimumWidth();
  m_pauseButton = ui::makeButton(u"pauseButton"_s, u"Pause"_s, ButtonSize::Large, 13);
  // A minimum of 0 lets Pause and the narrowed action button share one row within the panel's
  // width.
  m_pauseButton->setMinimumWidth(0);
  m_pausedLabel = ui::makeLabel(u"pausedLabel"_s, u"Paused — nothing is being recorded"_s, 11, TextShade::secondary);
  m_pausedLabel->setAlignment(Qt::AlignHCenter);
  // The doubled ampersand is Qt's escape for a literal '&' in button text.
  m_longPauseQuestion = new InlineQuestion(u"longPauseQuestion"_s, u"Stop && Upload"_s, u"Keep Paused"_s);
  m_cancelButton = ui::makeButton(u"cancelButton"_s, u"Cancel"_s, ButtonSize::Small, 11);
  m_cancelButton->setAccessibleDescription(u"Throws this recording away, after asking"_s);
  m_discardQuestion = new InlineQuestion(u"discardQuestion"_s, u"Discard"_s, u"Keep Recording"_s);
  m_callOffer = new InlineQuestion(u"callOffer"_s, u"Record"_s, u"Not now"_s);
  m_autoStopLabel = ui::makeWrappingLabel(u"autoStopLabel"_s, QString(), TextShade::primary);
  m_autoStopLabel->setAlignment(Qt::AlignHCenter);
  m_keepRecordingButton = ui::makeButton(u"keepRecordingButton"_s, u"Keep Recording"_s, ButtonSize::Small, 11);

  // Widgets are added top to bottom in the order they appear on screen.
  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(m_callOffer);
  column->addWidget(m_autoStopLabel);
  column->addWidget(m_keepRecordingButton, 0, Qt::AlignHCenter);
  column->addWidget(m_levelMeters);
  column->addWidget(m_durationLabel);
  column->addWidget(m_pausedLabel);
  column->addWidget(m_longPauseQuestion);
  auto* actions = new QHBoxLayout;
  actions->setSpacing(8);
  actions->addStretch();
  actions->addWidget(m_pauseButton);
  actions->addWidget(m_actionButton);
  actions->addStretch();
  column->addLayout(actions);
  column->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
  column->addWidget(m_discardQuestion);
  // Only the recording and notice widgets in this list start hidden.
  ui::setShown({m_levelMeters, m_durationLabel, m_pauseButton, m_pausedLabel, m_cancelButton, m_autoStopLabel,
                m_keepRecordingButton},
               false);

  // The button disables itself so a second click cannot send a second request. It stays disabled
  // until showCommonPart enables it again.
  connect(m_actionButton, &QPushButton::clicked, this, [this] {
    m_actionButton->setEnabled(false);
    if (m_isRecording) Q_EMIT stopRequested();
    else Q_EMIT startRequested();
  });
  // Does not flip m_isPaused. The button's text changes only when showState receives the new
  // state.
  connect(m_pauseButton, &QPushButton::clicked, this, [this] {
    if (m_isPaused) Q_EMIT resumeRequested();
    else Q_EMIT pauseRequested();
  });
  // Confirming after a long pause behaves like pressing Stop & Upload, including disabling the
  // action button.
  connect(m_longPauseQuestion, &InlineQuestion::confirmed, this, [this] {
    m_actionButton->setEnabled(false);
    Q_EMIT stopRequested();
  });
  connect(m_longPauseQuestion, &InlineQuestion::closed, this, &RecordingSection::sizeChanged);
  // Cancel throws a meeting away: it asks first, in the panel.
  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    // Cancel hides while the discard question shows. The discard question's closed handler below
    // brings it back.
    m_cancelButton->hide();
    m_discardQuestion->ask(u"Discard this recording?"_s);
    sizeChanged();
  });
  connect(m_discardQuestion, &InlineQuestion::confirmed, this, &RecordingSection::cancelRequested);
  connect(m_callOffer, &InlineQuestion::confirmed, this, &RecordingSection::recordCallRequested);
  connect(m_callOffer, &InlineQuestion::declined, this, &RecordingSection::callOfferDeclined);
  connect(m_callOffer, &InlineQuestion::closed, this, &RecordingSection::sizeChanged);
  connect(m_keepRecordingButton, &QPushButton::clicked, this, &RecordingSection::keepRecordingRequested);
  connect(m_discardQuestion, &InlineQuestion::closed, this, [this] {
    // If the recording ended while the question was open, Cancel stays hidden.
    if (m_isRecording) m_cancelButton->show();
    sizeChanged();
  });
}

void RecordingSection::showCommonPart(const QString& durationText) {
  m_isRecording = false;
  m_isPaused = false;
  m_durationLabel->setText(durationText);
  ui::setShown({m_cancelButton, m_levelMeters, m_durationLabel, m_pauseButton, m_pausedLabel, m_discardQuestion,
                m_callOffer, m_autoStopLabel, m_keepRecordingButton},
               false);
  m_actionButton->show();
  // Undoes the zero width that showState sets for a recording, so a lone Start Recording button is
  // a large target again.
  m_actionButton->setMinimumWidth(m_actionMinimumWidth);
  // These buttons disable themselves when clicked; each state starts them afresh.
  m_actionButton->setEnabled(true);
  // Clicking Cancel hides it rather than disabling it, so this only matters if something else
  // disabled it.
  m_cancelButton->setEnabled(true);
}

void RecordingSection::showState(const AppState& state) {
  if (std::holds_alternative<state::Ready>(state)) {
    showAction(u"Start Recording"_s);
  } else if (const auto* recording = std::get_if<state::Recording>(&state)) {
    m_isRecording = true;
    // A recording is paused when pausedAt holds a value. Both button texts and the paused note
    // follow from this.
    m_isPaused = recording->pausedAt.has_value();
    // The visible title begins with a square glyph. The spoken name leaves that glyph out.
    showAction(u"■  Stop & Upload"_s, u"Stop & Upload"_s);
    m_actionButton->setMinimumWidth(0);  // beside Pause, in the panel's width
    m_pauseButton->setText(m_isPaused ? u"Resume"_s : u"Pause"_s);
    m_pauseButton->setAccessibleName(m_isPaused ? u"Resume recording"_s : u"Pause recording"_s);
    ui::setShown({m_cancelButton, m_levelMeters, m_durationLabel, m_pauseButton}, true);
    m_pausedLabel->setVisible(m_isPaused);
    // Resuming removes a pending long-pause question. While still paused, the question is left as
    // it is.
    if (!m_isPaused) m_longPauseQuestion->withdraw();
  } else if (std::holds_alternative<state::Uploading>(state)) {
    showAction(u"Uploading…"_s);
    // While uploading there is nothing to press, so the button shows progress text but is
    // disabled.
    m_actionButton->setEnabled(false);
  } else {
    // Any other state has no action. The other recording widgets stay as showCommonPart left them.
    m_actionButton->hide();
  }
  ui::showWhileAnyControlShows(this);
}

void RecordingSection::showAction(const QString& text, const QString& spokenName) {
  m_actionButton->setText(buttonTitle(text));
  // An empty spokenName means the screen reader reads the visible text, without the ampersand
  // escaping applied to the title.
  m_actionButton->setAccessibleName(spokenName.isEmpty() ? text : spokenName);
}

void RecordingSection::sizeChanged() {
  ui::showWhileAnyControlShows(this);
  Q_EMIT heightChanged();
}

void RecordingSection::showElapsed(const QString& durationText) { m_durationLabel->setText(durationText); }

void RecordingSection::showLevels(const AudioLevels& levels) {
  m_levelMeters->showLevels(levels);
}

QWidget* RecordingSection::primaryAction() const { return m_actionButton; }

// The question text is built before the empty check, so an empty name never reaches the label.
void RecordingSection::showCallOffer(const QString& application) {
  const QString question = application + u" is using the microphone. Record this meeting?"_s;
  if (application.isEmpty()) {
    // An empty name with no question showing changes nothing, so no height signal is sent.
    if (!m_callOffer->isAsking()) return;
    m_callOffer->withdraw();
  } else {
    // Repeating the same application while its question already shows is a no-op. A different
    // application replaces the question.
    if (m_callOffer->isAsking() && m_callOffer->questionLabel->text() == question) return;
    m_callOffer->ask(question);
  }
  sizeChanged();
}

void RecordingSection::showAutoStop(const QString& text) {
  m_autoStopLabel->setText(text);
  // Returns when visibility already matches: hidden with empty text, or shown with text. A ticking
  // countdown therefore updates the label without signalling a height change.
  if (m_autoStopLabel->isHidden() == text.isEmpty()) return;
  ui::setShown({m_autoStopLabel, m_keepRecordingButton}, !text.isEmpty());
  sizeChanged();
}

void RecordingSection::askAboutLongPause(bool ask) {
  // Ignores a request that matches what already shows, and never asks unless the recording is
  // paused.
  if (ask == m_longPauseQuestion->isAsking() || (ask && !m_isPaused)) return;
  if (ask) m_longPauseQuestion->ask(u"Paused for an hour. Stop and upload the recording?"_s, u"Stop && Upload"_s, {});
  else m_longPauseQuestion->withdraw();
  sizeChanged();
}

bool RecordingSection::pressAction() {
  // isVisible is false while any ancestor is hidden, so a click is refused when the whole section
  // is hidden.
  if (!m_actionButton->isVisible() || !m_actionButton->isEnabled()) return false;
  // click() emits clicked, so the constructor's handler runs: it disables the button and sends the
  // start or stop request.
  m_actionButton->click();
  return true;
}

}  // namespace velto
