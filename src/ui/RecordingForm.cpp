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

const QString titlePlaceholder = u"Meeting title"_s;
const QString speakersPlaceholder = u"Alice, Bob"_s;

// Focus alone is not editing.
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

RecordingForm::RecordingForm(QWidget* parent) : QWidget(parent) {
  setObjectName(u"formGrid"_s);
  m_titleField = makeField(u"titleField"_s, titlePlaceholder);
  m_speakersField = makeField(u"speakersField"_s, speakersPlaceholder);
  m_speakersField->setAccessibleDescription(u"The names of the people speaking, separated by commas"_s);
  m_confidentialityMenu = makeMenu(u"confidentialityMenu"_s);
  fillMenu(m_confidentialityMenu, confidentialityChoices);
  ui::explain(m_confidentialityMenu, u"How confidential the meeting is. The more confidential, the fewer people "
                                    u"may see what was said; a restricted meeting is visible to you only."_s);
  m_visibilityMenu = makeMenu(u"visibilityMenu"_s);
  fillMenu(m_visibilityMenu, visibilityChoices);
  ui::explain(m_visibilityMenu, u"Who can find the meeting: only you (Personal), your team (Team) or the whole "
                               u"organisation (Organisation)."_s);
  m_teamMenu = makeMenu(u"teamMenu"_s);
  m_teamMenu->setAccessibleDescription(u"The team that can find the meeting"_s);
  m_microphoneMenu = makeMenu(u"microphoneMenu"_s);
  m_microphoneMenu->setAccessibleDescription(u"The input to record your voice from"_s);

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
  addRow(0, u"&Title"_s, m_titleField);
  addRow(1, u"&Speakers"_s, m_speakersField);
  addRow(2, u"Se&nsitivity"_s, m_confidentialityMenu);
  addRow(3, u"&Visibility"_s, m_visibilityMenu);
  m_teamRow = addRow(4, u"T&eam"_s, m_teamMenu);
  m_microphoneRow = addRow(5, u"&Microphone"_s, m_microphoneMenu);
  m_teamRow.setVisible(false);
  m_microphoneRow.setVisible(false);

  for (QComboBox* menu : menus()) menu->view()->installEventFilter(this);
  // What the user picks themselves (activated: never a programmatic change).
  connect(m_confidentialityMenu, &QComboBox::activated, this, [this] { m_confidentialityChosen = true; });
  connect(m_visibilityMenu, &QComboBox::activated, this, [this] { m_visibilityChosen = true; });
  connect(m_teamMenu, &QComboBox::activated, this, [this] { m_teamChosen = true; });
  connect(m_microphoneMenu, &QComboBox::activated, this, [this] {
    m_microphone = m_microphoneMenu->currentData().toString();
    Q_EMIT microphoneChosen(m_microphone);
  });
  connect(m_confidentialityMenu, &QComboBox::currentIndexChanged, this, [this] { applyConfidentialityRule(); });
  connect(m_visibilityMenu, &QComboBox::currentIndexChanged, this, [this] { applyTeamRowRule(); });
}

void RecordingForm::showCommonPart() {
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
    m_confidentialityMenu->setCurrentIndex(*index);
  if (auto index = menuIndexOf(visibilityChoices, visibility); index && !m_visibilityChosen)
    m_visibilityMenu->setCurrentIndex(*index);
  if (auto* model = qobject_cast<QStandardItemModel*>(m_visibilityMenu->model())) {
    if (QStandardItem* team = model->item(*menuIndexOf(visibilityChoices, u"team"_s))) team->setEnabled(true);
  }

  m_teamMenu->clear();
  for (const Team& team : teams) m_teamMenu->addItem(team.name);
  if (teams.isEmpty()) m_teamMenu->addItem(u"(No teams available)"_s);
  if (teams.size() == 1) m_teamMenu->setCurrentIndex(0);
  for (qsizetype i = 0; chosenTeam && i < teams.size(); ++i)
    if (teams[i].id == *chosenTeam) m_teamMenu->setCurrentIndex(int(i));
  restoreTeamMenuEnabled();

  applyConfidentialityRule();
}

void RecordingForm::applyConfidentialityRule() {
  if (menuValueAt(confidentialityChoices, m_confidentialityMenu->currentIndex()) == u"restricted"_s) {
    m_visibilityMenu->setCurrentIndex(*menuIndexOf(visibilityChoices, u"personal"_s));
    m_visibilityMenu->setEnabled(false);
    m_teamRow.setVisible(false);
    Q_EMIT heightChanged();
    return;
  }
  // While recording or uploading the whole form stays locked.
  m_visibilityMenu->setEnabled(m_confidentialityMenu->isEnabled());
  applyTeamRowRule();
}

void RecordingForm::applyTeamRowRule() {
  m_teamRow.setVisible(menuValueAt(visibilityChoices, m_visibilityMenu->currentIndex()) == u"team"_s);
  Q_EMIT heightChanged();
}

// A choice only with two teams or more, and never while the form is locked
// for a recording or an upload (the confidentiality menu is locked only then).
void RecordingForm::restoreTeamMenuEnabled() {
  m_teamMenu->setEnabled(m_teams.size() >= 2 && m_confidentialityMenu->isEnabled());
}

void RecordingForm::showDetails(const RecordingDetails& details) {
  if (!isBeingEdited(m_speakersField)) showText(m_speakersField, details.speakers);
  if (!isBeingEdited(m_titleField) && !details.title.isEmpty()) showText(m_titleField, details.title);
  const RecordingDetails& d = details;
  if (const auto index = d.confidentiality ? menuIndexOf(confidentialityChoices, *d.confidentiality) : std::nullopt)
    m_confidentialityMenu->setCurrentIndex(*index);
  if (const auto index = d.visibility ? menuIndexOf(visibilityChoices, *d.visibility) : std::nullopt)
    m_visibilityMenu->setCurrentIndex(*index);
  for (qsizetype i = 0; d.teamID && i < m_teams.size(); ++i)
    if (m_teams[i].id == *d.teamID) m_teamMenu->setCurrentIndex(int(i));
  m_microphone = details.microphone;
  m_microphoneMenu->setCurrentIndex(std::max(0, m_microphoneMenu->findData(m_microphone)));
  applyConfidentialityRule();
}

bool RecordingForm::titleEdited() const { return m_titleField->isModified(); }

RecordingDetails RecordingForm::details() const {
  return RecordingDetails{m_titleField->text(),
                          m_speakersField->text(),
                          menuValueAt(visibilityChoices, m_visibilityMenu->currentIndex()),
                          menuValueAt(confidentialityChoices, m_confidentialityMenu->currentIndex()),
                          selectedTeamID(),
                          m_microphone};
}

std::optional<QString> RecordingForm::selectedTeamID() const {
  if (menuValueAt(visibilityChoices, m_visibilityMenu->currentIndex()) != u"team"_s) return std::nullopt;
  const int index = m_teamMenu->currentIndex();
  if (index < 0 || index >= m_teams.size()) return std::nullopt;
  return m_teams[index].id;
}

void RecordingForm::setEditable(bool editable) {
  m_titleField->setEnabled(editable);
  m_speakersField->setEnabled(editable);
  // A locked empty field shows nothing: an example there would read as what was recorded.
  m_titleField->setPlaceholderText(editable ? titlePlaceholder : QString());
  m_speakersField->setPlaceholderText(editable ? speakersPlaceholder : QString());
  m_confidentialityMenu->setEnabled(editable);
  m_visibilityMenu->setEnabled(editable);
  m_microphoneMenu->setEnabled(editable);
  if (editable) {
    restoreTeamMenuEnabled();
  } else {
    m_teamMenu->setEnabled(false);
  }
}

void RecordingForm::setMicrophones(const QList<InputDevice>& inputs, const QString& chosen) {
  m_microphone = chosen;
  m_microphoneMenu->clear();
  m_microphoneMenu->addItem(u"System default"_s, QString());
  for (const InputDevice& input : inputs)
    m_microphoneMenu->addItem(input.description.isEmpty() ? input.name : input.description, input.name);
  m_microphoneMenu->setCurrentIndex(std::max(0, m_microphoneMenu->findData(chosen)));
  m_microphoneRow.setVisible(!inputs.isEmpty());
  Q_EMIT heightChanged();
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
