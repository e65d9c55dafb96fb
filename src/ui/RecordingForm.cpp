#include "ui/RecordingForm.h"

#include "config/MenuValues.h"
#include "ui/PanelControls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStandardItemModel>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velto {

using ui::named;
using ui::systemFont;
using ui::TextShade;

namespace {

// The design width of the captions' column (see PanelControls.h).
constexpr int designFormLabelWidth = 70;

QComboBox* makeMenu(const QString& name) {
  auto* popup = named(new QComboBox, name);
  popup->setFont(systemFont(11));
  popup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A long device or team name is elided in the closed menu, never widening the panel.
  popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  popup->setMinimumContentsLength(8);
  return popup;
}

QLineEdit* makeField(const QString& name, const QString& placeholder) {
  auto* field = named(new QLineEdit, name);
  field->setFont(systemFont(12));
  field->setPlaceholderText(placeholder);
  ui::setTextShade(field, TextShade::placeholder);
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return field;
}

template <std::size_t N>
void fillMenu(QComboBox* popup, const std::array<MenuItem, N>& items) {
  for (const MenuItem& item : items) popup->addItem(QString::fromLatin1(item.title));
}

// Focus alone is not editing: an opened panel focuses its first field.
bool isBeingEdited(const QLineEdit* field) { return field->hasFocus() && field->isModified(); }

// A long text shows its beginning, not its end.
void showText(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
}

}  // namespace

void RecordingForm::Row::setVisible(bool visible) const {
  label->setVisible(visible);
  control->setVisible(visible);
}

bool RecordingForm::Row::isVisible() const { return !control->isHidden(); }

RecordingForm::RecordingForm(QWidget* parent) : QWidget(parent) {
  setObjectName(u"formGrid"_s);
  titleField = makeField(u"titleField"_s, u"Meeting title"_s);
  speakersField = makeField(u"speakersField"_s, u"Alice, Bob"_s);
  speakersField->setAccessibleDescription(u"The names of the people speaking, separated by commas"_s);
  confidentialityMenu = makeMenu(u"confidentialityMenu"_s);
  fillMenu(confidentialityMenu, confidentialityChoices);
  ui::explain(confidentialityMenu, u"How confidential the meeting is. The more confidential, the fewer people "
                                    u"may see what was said; a restricted meeting is visible to you only."_s);
  visibilityMenu = makeMenu(u"visibilityMenu"_s);
  fillMenu(visibilityMenu, visibilityChoices);
  ui::explain(visibilityMenu, u"Who can find the meeting: only you (Personal), your team (Team) or the whole "
                               u"organisation (Organisation)."_s);
  teamMenu = makeMenu(u"teamMenu"_s);
  teamMenu->setAccessibleDescription(u"The team that can find the meeting"_s);
  microphoneMenu = makeMenu(u"microphoneMenu"_s);
  microphoneMenu->setAccessibleDescription(u"The input to record your voice from"_s);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 4);  // with the panel's spacing, 12 below the form
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, ui::scaled(designFormLabelWidth));
  grid->setColumnStretch(1, 1);
  // Each caption names its control for screen readers, and Alt with its
  // underlined letter moves there.
  auto addRow = [&](int row, const QString& caption, QWidget* control) {
    QLabel* label = ui::makeLabel(control->objectName() + u"Label"_s, caption, 11, TextShade::secondary);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(control);
    control->setAccessibleName(QString(caption).remove(u'&'));
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    return Row{label, control};
  };
  addRow(0, u"&Title"_s, titleField);
  addRow(1, u"&Speakers"_s, speakersField);
  confidentialityRow = addRow(2, u"Se&nsitivity"_s, confidentialityMenu);
  visibilityRow = addRow(3, u"&Visibility"_s, visibilityMenu);
  teamRow = addRow(4, u"T&eam"_s, teamMenu);
  microphoneRow = addRow(5, u"&Microphone"_s, microphoneMenu);
  teamRow.setVisible(false);
  microphoneRow.setVisible(false);

  for (QComboBox* menu : menus()) menu->view()->installEventFilter(this);
  // What the user picks themselves (activated: never a programmatic change).
  connect(confidentialityMenu, &QComboBox::activated, this, [this] { m_confidentialityChosen = true; });
  connect(visibilityMenu, &QComboBox::activated, this, [this] { m_visibilityChosen = true; });
  connect(teamMenu, &QComboBox::activated, this, [this] { m_teamChosen = true; });
  connect(microphoneMenu, &QComboBox::activated, this, [this] {
    if (onMicrophoneChosen) onMicrophoneChosen();
  });
  connect(confidentialityMenu, &QComboBox::currentIndexChanged, this, [this] { applyConfidentialityRule(); });
  connect(visibilityMenu, &QComboBox::currentIndexChanged, this, [this] { applyTeamRowRule(); });
}

void RecordingForm::showCommonPart(const QString& speakers, const QString& title) {
  if (!isBeingEdited(speakersField)) showText(speakersField, speakers);
  if (!isBeingEdited(titleField) && !title.isEmpty()) showText(titleField, title);
  show();
  setEditable(true);
  // The confidentiality rule rather than the team-row rule alone: a restricted
  // recording must keep its visibility locked to Personal across updates.
  applyConfidentialityRule();
}

void RecordingForm::showState(const AppState& state) {
  if (std::holds_alternative<state::Recording>(state) || std::holds_alternative<state::Uploading>(state)) {
    setEditable(false);
  } else if (!std::holds_alternative<state::Ready>(state) && !std::holds_alternative<state::Failed>(state)) {
    hide();  // no recording to describe
  }
}

void RecordingForm::applyOrgDefaults(const QString& visibility, const QString& confidentiality,
                                     const QList<Team>& teams) {
  // The defaults may arrive after the user has chosen: a choice is never undone.
  const std::optional<QString> chosenTeam = m_teamChosen ? selectedTeamID() : std::nullopt;
  m_teams = teams;
  if (auto index = menuIndexOf(confidentialityChoices, confidentiality); index && !m_confidentialityChosen)
    confidentialityMenu->setCurrentIndex(*index);
  if (auto index = menuIndexOf(visibilityChoices, visibility); index && !m_visibilityChosen)
    visibilityMenu->setCurrentIndex(*index);
  if (auto* model = qobject_cast<QStandardItemModel*>(visibilityMenu->model())) {
    if (QStandardItem* team = model->item(*menuIndexOf(visibilityChoices, u"team"_s))) team->setEnabled(true);
  }

  teamMenu->clear();
  for (const Team& team : teams) teamMenu->addItem(team.name);
  if (teams.isEmpty()) teamMenu->addItem(u"(No teams available)"_s);
  if (teams.size() == 1) teamMenu->setCurrentIndex(0);
  for (qsizetype i = 0; chosenTeam && i < teams.size(); ++i)
    if (teams[i].id == *chosenTeam) teamMenu->setCurrentIndex(int(i));
  restoreTeamMenuEnabled();

  applyConfidentialityRule();
}

void RecordingForm::applyConfidentialityRule() {
  if (menuValueAt(confidentialityChoices, confidentialityMenu->currentIndex()) == u"restricted"_s) {
    visibilityMenu->setCurrentIndex(*menuIndexOf(visibilityChoices, u"personal"_s));
    visibilityMenu->setEnabled(false);
    teamRow.setVisible(false);
    heightChanged();
    return;
  }
  // While recording or uploading the whole form stays locked.
  visibilityMenu->setEnabled(confidentialityMenu->isEnabled());
  applyTeamRowRule();
}

void RecordingForm::applyTeamRowRule() {
  teamRow.setVisible(menuValueAt(visibilityChoices, visibilityMenu->currentIndex()) == u"team"_s);
  heightChanged();
}

// A choice only with two teams or more, and never while the form is locked
// for a recording or an upload (the confidentiality menu is locked only then).
void RecordingForm::restoreTeamMenuEnabled() {
  teamMenu->setEnabled(m_teams.size() >= 2 && confidentialityMenu->isEnabled());
}

void RecordingForm::showRecordingChoices(const std::optional<QString>& visibility,
                                         const std::optional<QString>& confidentiality,
                                         const std::optional<QString>& teamID) {
  if (const auto index = confidentiality ? menuIndexOf(confidentialityChoices, *confidentiality) : std::nullopt)
    confidentialityMenu->setCurrentIndex(*index);
  if (const auto index = visibility ? menuIndexOf(visibilityChoices, *visibility) : std::nullopt)
    visibilityMenu->setCurrentIndex(*index);
  for (qsizetype i = 0; teamID && i < m_teams.size(); ++i)
    if (m_teams[i].id == *teamID) teamMenu->setCurrentIndex(int(i));
  applyConfidentialityRule();
}

std::optional<QString> RecordingForm::selectedTeamID() const {
  if (menuValueAt(visibilityChoices, visibilityMenu->currentIndex()) != u"team"_s) return std::nullopt;
  const int index = teamMenu->currentIndex();
  if (index < 0 || index >= m_teams.size()) return std::nullopt;
  return m_teams[index].id;
}

void RecordingForm::setEditable(bool editable) {
  titleField->setEnabled(editable);
  speakersField->setEnabled(editable);
  confidentialityMenu->setEnabled(editable);
  visibilityMenu->setEnabled(editable);
  microphoneMenu->setEnabled(editable);
  if (editable) {
    restoreTeamMenuEnabled();
  } else {
    teamMenu->setEnabled(false);
  }
}

void RecordingForm::setMicrophones(const QList<InputDevice>& inputs, const QString& chosen) {
  microphoneMenu->clear();
  microphoneMenu->addItem(u"System default"_s, QString());
  for (const InputDevice& input : inputs)
    microphoneMenu->addItem(input.description.isEmpty() ? input.name : input.description, input.name);
  microphoneMenu->setCurrentIndex(std::max(0, microphoneMenu->findData(chosen)));
  microphoneRow.setVisible(!inputs.isEmpty());
  heightChanged();
}

QString RecordingForm::selectedMicrophone() const { return microphoneMenu->currentData().toString(); }

void RecordingForm::heightChanged() {
  if (onHeightChanged) onHeightChanged();
}

bool RecordingForm::eventFilter(QObject* watched, QEvent* event) {
  // Esc in an open menu closes that menu and nothing more. Left to itself the
  // menu closes on the shortcut check that comes before the key press, and
  // the key press then reaches the panel, which as a popup closes on Esc.
  // Claimed at that check, the key press goes to the open menu, which is
  // closed here and keeps it.
  if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
    for (QComboBox* menu : menus()) {
      if (watched != menu->view() || !menu->view()->isVisible()) continue;
      event->accept();
      if (event->type() == QEvent::KeyPress) menu->hidePopup();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace velto
