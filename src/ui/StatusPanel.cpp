#include "ui/StatusPanel.h"

#include "config/DefaultServer.h"
#include "config/MenuValues.h"
#include "config/Timing.h"
#include "ui/InlineQuestion.h"
#include "ui/LevelMeters.h"
#include "ui/PanelControls.h"
#include "ui/PopupPlacement.h"
#include "ui/SeparatorLine.h"
#include "ui/SystemColors.h"
#include "ui/WaitingRecordingsRow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

using ui::ButtonSize;
using ui::makeButton;
using ui::makeLabel;
using ui::makeWrappingLabel;
using ui::named;
using ui::setTextShade;
using ui::TextShade;
using ui::systemFont;

namespace {

// Design sizes (see PanelControls.h): the panel's width and the form's label column.
constexpr int designPanelWidth = 280;
constexpr int designFormLabelWidth = 70;
const QString copiedText = u"Copied!"_s;

// The clock must not jitter as digits change: the system font when its digits
// already share one width, else the fixed-pitch font.
QFont clockFont() {
  const QFont font = systemFont(28, QFont::Light);
  const QFontMetrics metrics(font);
  const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero) return ui::fixedPitchFont(28, QFont::Light);
  }
  return font;
}

// What a control is for, on hovering and for screen readers.
void explain(QWidget* control, const QString& text) {
  control->setToolTip(text);
  control->setAccessibleDescription(text);
}

QComboBox* makePopup(const QString& name) {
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
  setTextShade(field, TextShade::placeholder);
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return field;
}

template <std::size_t N>
void fillMenu(QComboBox* popup, const std::array<MenuItem, N>& items) {
  for (const MenuItem& item : items) popup->addItem(QString::fromLatin1(item.title));
}

// A button's title without Qt's mnemonic marker doubling.
QString buttonTitle(const QString& text) { return QString(text).replace(u"&"_s, u"&&"_s); }

// Shown at the top of the panel: "e-mail · host", or the server text when it has no host.
QString accountLine(const std::optional<AppConfig>& config) {
  if (!config) return u"Not configured"_s;
  const QString host = QUrl(config->server).host();
  return config->email + u" · "_s + (host.isEmpty() ? config->server : host);
}

// Focus alone is not editing: an opened panel focuses its first field.
bool isBeingEdited(const QLineEdit* field) { return field->hasFocus() && field->isModified(); }

// A long text shows its beginning, not its end.
void showText(QLineEdit* field, const QString& text) {
  field->setText(text);
  field->setCursorPosition(0);
}

void setShown(std::initializer_list<QWidget*> widgets, bool shown) {
  for (QWidget* widget : widgets) widget->setVisible(shown);
}

void addCentred(QVBoxLayout* layout, QWidget* widget) { layout->addWidget(widget, 0, Qt::AlignHCenter); }

// The widgets Tab can reach, in the order the layouts show them: top to
// bottom, and left to right within a row.
void collectTabStops(const QLayout* layout, QList<QWidget*>& stops) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (const QLayout* inner = item->layout()) {
      collectTabStops(inner, stops);
    } else if (QWidget* widget = item->widget()) {
      if (widget->focusPolicy() & Qt::TabFocus) stops << widget;
      if (const QLayout* own = widget->layout()) collectTabStops(own, stops);
    }
  }
}

}  // namespace

void StatusPanel::FormRow::setVisible(bool visible) const {
  label->setVisible(visible);
  control->setVisible(visible);
}

bool StatusPanel::FormRow::isVisible() const { return !control->isHidden(); }

namespace {
// Popups carry no frame; saying so keeps platforms from adding one.
constexpr Qt::WindowFlags popupFlags = Qt::Popup | Qt::FramelessWindowHint;
}  // namespace

StatusPanel::StatusPanel(QWidget* parent) : QWidget(parent, popupFlags), m_panelWidth(ui::scaled(designPanelWidth)) {
  setObjectName(u"statusPanel"_s);
  setWindowTitle(u"Velto"_s);
  buildControls();
  buildLayout();
  wireActions();

  setShown({cancelButton, linkInstructionLabel, codeLabel, openBrowserButton, countdownLabel, linkStatusLabel,
            newCodeButton, levelMeters, durationLabel, statusLabel, uploadProgressBar, recoveryRow, openFailedLabel},
           false);
  formGridTeamRow.setVisible(false);
  formGridMicrophoneRow.setVisible(false);

  // Widgets join the focus chain as they join the panel; Tab follows the
  // order they are shown in, however they were put together.
  QList<QWidget*> tabStops;
  collectTabStops(layout(), tabStops);
  for (qsizetype i = 1; i < tabStops.size(); ++i) setTabOrder(tabStops[i - 1], tabStops[i]);
  fitToContents();
}

void StatusPanel::buildControls() {
  titleLabel = makeLabel(u"titleLabel"_s, u"Velto"_s, 14, TextShade::primary);
  titleLabel->setFont(systemFont(14, QFont::DemiBold));
  subtitleLabel = makeLabel(u"subtitleLabel"_s, QString(), 10, TextShade::tertiary);
  subtitleLabel->setFixedWidth(contentWidth());
  sep1 = named(new SeparatorLine, u"sep1"_s);

  linkInstructionLabel = makeWrappingLabel(u"linkInstructionLabel"_s,
                                           u"Enter this code on the website\nto link your device:"_s, TextShade::secondary);
  codeLabel = makeLabel(u"codeLabel"_s, QString(), 24, TextShade::primary);
  codeLabel->setFont(ui::fixedPitchFont(24, QFont::Bold));
  codeLabel->setAccessibleDescription(u"Click to copy the code"_s);
  codeLabel->setCursor(Qt::PointingHandCursor);
  codeLabel->setTextInteractionFlags(Qt::NoTextInteraction);
  codeLabel->installEventFilter(this);
  openBrowserButton =
      makeButton(u"openBrowserButton"_s, u"Open "_s + defaultServerURL() + u"/link"_s, ButtonSize::Regular, 11);
  openBrowserButton->setAccessibleDescription(u"Opens the page where you enter the code, in your browser"_s);
  countdownLabel = makeLabel(u"countdownLabel"_s, QString(), 11, TextShade::tertiary);
  linkStatusLabel = makeLabel(u"linkStatusLabel"_s, u"Waiting for link..."_s, 11, TextShade::secondary);
  newCodeButton = makeButton(u"newCodeButton"_s, u"Get New Code"_s, ButtonSize::Regular, 13);

  titleField = makeField(u"titleField"_s, u"Meeting title"_s);
  speakersField = makeField(u"speakersField"_s, u"Alice, Bob"_s);
  speakersField->setAccessibleDescription(u"The names of the people speaking, separated by commas"_s);
  confidentialityPopup = makePopup(u"confidentialityPopup"_s);
  fillMenu(confidentialityPopup, confidentialityMenu);
  explain(confidentialityPopup, u"How confidential the meeting is. The more confidential, the fewer people "
                                u"may see what was said; a restricted meeting is visible to you only."_s);
  visibilityPopup = makePopup(u"visibilityPopup"_s);
  fillMenu(visibilityPopup, visibilityMenu);
  explain(visibilityPopup,
          u"Who can find the meeting: only you (Personal), your team (Team) or the whole organisation (Organisation)."_s);
  teamPopup = makePopup(u"teamPopup"_s);
  teamPopup->setAccessibleDescription(u"The team that can find the meeting"_s);
  microphonePopup = makePopup(u"microphonePopup"_s);
  microphonePopup->setAccessibleDescription(u"The input to record your voice from"_s);

  levelMeters = new LevelMeters;
  durationLabel = makeLabel(u"durationLabel"_s, u"00:00"_s, 28, TextShade::primary);
  durationLabel->setFont(clockFont());
  actionButton = makeButton(u"actionButton"_s, u"Start Recording"_s, ButtonSize::Large, 13, QFont::Medium);
  cancelButton = makeButton(u"cancelButton"_s, u"Cancel"_s, ButtonSize::Small, 11);
  cancelButton->setAccessibleDescription(u"Throws this recording away, after asking"_s);
  discardQuestion = new InlineQuestion(u"discardQuestion"_s, u"Discard"_s, u"Keep Recording"_s);
  cancelUploadButton = makeButton(u"cancelUploadButton"_s, u"Cancel Upload"_s, ButtonSize::Small, 11);
  cancelUploadButton->setAccessibleDescription(u"Stops the upload; the recording waits to be uploaded later"_s);
  statusLabel = makeWrappingLabel(u"statusLabel"_s, QString(), TextShade::secondary);
  uploadProgressBar = named(new QProgressBar, u"uploadProgressBar"_s);
  uploadProgressBar->setAccessibleName(u"Upload progress"_s);
  uploadProgressBar->setTextVisible(false);
  uploadProgressBar->setFixedHeight(4);
  waitingRow = new WaitingRecordingsRow;

  retryButton = makeButton(u"retryButton"_s, u"Retry Upload"_s, ButtonSize::Regular, 12);
  retryButton->setAccessibleDescription(u"Uploads the recording again with the details in the form"_s);
  newRecordingButton = makeButton(u"newRecordingButton"_s, u"New Recording"_s, ButtonSize::Regular, 12);
  newRecordingButton->setAccessibleDescription(
      u"Keeps this recording for a later upload and starts over with a new meeting"_s);
  relinkButton = makeButton(u"relinkButton"_s, u"Re-link Device"_s, ButtonSize::Regular, 12);
  relinkButton->setAccessibleDescription(u"Links this computer to your account again"_s);
  sep2 = named(new SeparatorLine, u"sep2"_s);
  startAtLoginCheck = named(new QCheckBox(u"Start at login"_s), u"startAtLoginCheck"_s);
  startAtLoginCheck->setFont(systemFont(11));
  startAtLoginCheck->setAccessibleName(u"Start at login"_s);
  explain(startAtLoginCheck, u"Start Velto when you log in to this computer"_s);
  tryAgainButton = makeButton(u"tryAgainButton"_s, u"Try Again"_s, ButtonSize::Small, 11);
  tryAgainButton->setAccessibleDescription(u"Tries to reach the service again now"_s);
  settingsButton = makeButton(u"settingsButton"_s, u"Settings…"_s, ButtonSize::Small, 11);
  settingsButton->setAccessibleDescription(u"Opens the configuration file"_s);
  quitButton = makeButton(u"quitButton"_s, u"Quit"_s, ButtonSize::Small, 11);
  openFailedLabel = makeLabel(u"openFailedLabel"_s, QString(), 11, TextShade::error);
  openFailedLabel->setWordWrap(true);
  openFailedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void StatusPanel::buildLayout() {
  auto* stack = new QVBoxLayout(this);
  stack->setObjectName(u"stackView"_s);
  stack->setContentsMargins(16, 14, 16, 12);
  stack->setSpacing(8);

  // Box layouts have one spacing; the tighter and wider gaps live in small
  // groups so that hiding a control never leaves a stray gap.
  auto* header = new QWidget;
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(2);
  headerLayout->addWidget(titleLabel, 0, Qt::AlignHCenter);
  headerLayout->addWidget(subtitleLabel, 0, Qt::AlignHCenter);
  stack->addWidget(header);

  auto* sep1Group = new QWidget;
  auto* sep1Layout = new QVBoxLayout(sep1Group);
  sep1Layout->setContentsMargins(0, 0, 0, 2);  // 10 below the rule
  sep1Layout->addWidget(sep1);
  stack->addWidget(sep1Group);

  stack->addWidget(linkInstructionLabel);
  addCentred(stack, codeLabel);
  addCentred(stack, openBrowserButton);
  stack->addWidget(countdownLabel);
  stack->addWidget(linkStatusLabel);
  addCentred(stack, newCodeButton);

  formGrid = named(new QWidget, u"formGrid"_s);
  auto* grid = new QGridLayout(formGrid);
  grid->setContentsMargins(0, 0, 0, 4);  // 12 below the form
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  grid->setColumnMinimumWidth(0, ui::scaled(designFormLabelWidth));
  grid->setColumnStretch(1, 1);
  // Each caption names its control for screen readers, and Alt with its
  // underlined letter moves there.
  auto addRow = [&](int row, const QString& caption, QWidget* control) {
    QLabel* label = makeLabel(control->objectName() + u"Label"_s, caption, 11, TextShade::secondary);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(control);
    control->setAccessibleName(QString(caption).remove(u'&'));
    grid->addWidget(label, row, 0);
    grid->addWidget(control, row, 1);
    return FormRow{label, control};
  };
  addRow(0, u"&Title"_s, titleField);
  addRow(1, u"&Speakers"_s, speakersField);
  formGridConfidentialityRow = addRow(2, u"Se&nsitivity"_s, confidentialityPopup);
  formGridVisibilityRow = addRow(3, u"&Visibility"_s, visibilityPopup);
  formGridTeamRow = addRow(4, u"T&eam"_s, teamPopup);
  formGridMicrophoneRow = addRow(5, u"&Microphone"_s, microphonePopup);
  stack->addWidget(formGrid);

  stack->addWidget(levelMeters);
  stack->addWidget(durationLabel);
  addCentred(stack, actionButton);
  addCentred(stack, cancelButton);
  stack->addWidget(discardQuestion);
  stack->addWidget(statusLabel);
  stack->addWidget(uploadProgressBar);
  addCentred(stack, cancelUploadButton);
  stack->addWidget(waitingRow);

  recoveryRow = named(new QWidget, u"recoveryRow"_s);
  auto* recovery = new QHBoxLayout(recoveryRow);
  recovery->setContentsMargins(0, 0, 0, 0);
  recovery->setSpacing(8);
  recovery->addWidget(retryButton);
  recovery->addWidget(newRecordingButton);
  recovery->addWidget(relinkButton);
  addCentred(stack, recoveryRow);

  // The rule and the footer (start at login above settings and quit) always
  // show and hide together; 6 between them.
  footerRow = named(new QWidget, u"footerRow"_s);
  auto* footerGroup = new QVBoxLayout(footerRow);
  footerGroup->setContentsMargins(0, 0, 0, 0);
  footerGroup->setSpacing(6);
  footerGroup->addWidget(sep2);
  QHBoxLayout* footer = ui::centredButtons({tryAgainButton, settingsButton, quitButton});
  footerGroup->addWidget(startAtLoginCheck, 0, Qt::AlignHCenter);
  footerGroup->addLayout(footer);
  stack->addWidget(footerRow);
  stack->addWidget(openFailedLabel);
}

void StatusPanel::wireActions() {
  auto call = [](const std::function<void()>& callback) {
    if (callback) callback();
  };
  connect(actionButton, &QPushButton::clicked, this, [this, call] {
    actionButton->setEnabled(false);
    call(m_isRecording ? onStopRecording : onStartRecording);
  });
  // Cancel throws a meeting away: it asks first, in the panel.
  connect(cancelButton, &QPushButton::clicked, this, [this] {
    cancelButton->hide();
    discardQuestion->ask(u"Discard this recording?"_s);
    fitToContents();
  });
  discardQuestion->onConfirm = [this, call] { call(onCancelRecording); };
  connect(cancelUploadButton, &QPushButton::clicked, this, [this, call] {
    cancelUploadButton->setEnabled(false);
    call(onCancelUpload);
  });
  discardQuestion->onClosed = [this] {
    if (m_isRecording) cancelButton->show();
    fitToContents();
  };
  connect(retryButton, &QPushButton::clicked, this, [this, call] {
    retryButton->setEnabled(false);
    call(onRetryUpload);
  });
  connect(relinkButton, &QPushButton::clicked, this, [this, call] {
    relinkButton->setEnabled(false);
    call(onRelink);
  });
  connect(newCodeButton, &QPushButton::clicked, this, [this, call] {
    newCodeButton->setEnabled(false);
    call(onGetNewCode);
  });
  connect(newRecordingButton, &QPushButton::clicked, this, [this, call] { call(onNewRecording); });
  connect(tryAgainButton, &QPushButton::clicked, this, [this, call] { call(onTryAgain); });
  for (QComboBox* menu : menus()) menu->view()->installEventFilter(this);
  // What the user picks themselves (activated: never a programmatic change).
  connect(confidentialityPopup, &QComboBox::activated, this, [this] { m_confidentialityChosen = true; });
  connect(visibilityPopup, &QComboBox::activated, this, [this] { m_visibilityChosen = true; });
  connect(teamPopup, &QComboBox::activated, this, [this] { m_teamChosen = true; });
  connect(microphonePopup, &QComboBox::activated, this, [call, this] { call(onMicrophoneChosen); });
  waitingRow->onUpload = [this, call] { call(onUploadWaiting); };
  waitingRow->onDiscard = [this, call] { call(onDiscardWaiting); };
  connect(settingsButton, &QPushButton::clicked, this, [this, call] { call(onSettings); });
  connect(startAtLoginCheck, &QCheckBox::toggled, this, [this, call] { call(onStartAtLoginToggled); });
  connect(quitButton, &QPushButton::clicked, this, [this, call] { call(onQuit); });
  connect(openBrowserButton, &QPushButton::clicked, this, [this, call] { call(onOpenBrowser); });
  connect(confidentialityPopup, &QComboBox::currentIndexChanged, this, [this] { applyConfidentialityRule(); });
  connect(visibilityPopup, &QComboBox::currentIndexChanged, this, [this] { applyTeamRowRule(); });
}

void StatusPanel::update(const AppState& state, const std::optional<AppConfig>& config, const QString& speakers,
                         const QString& title, const QString& durationText) {
  showCommonPart(config, speakers, title, durationText);
  std::visit(
      [&]<typename S>(const S& s) {
        if constexpr (std::is_same_v<S, state::NotConfigured>) {
          actionButton->hide();
          setStatus(s.message, TextShade::error);
          formGrid->hide();
          tryAgainButton->setVisible(s.canTryAgain);
        } else if constexpr (std::is_same_v<S, state::Linking>) {
          titleLabel->setText(u"Link Device"_s);
          actionButton->hide();
          formGrid->hide();
          codeLabel->setText(s.code);
          setShown({linkInstructionLabel, codeLabel, openBrowserButton, countdownLabel, linkStatusLabel}, true);
          linkStatusLabel->setText(u"Waiting for link..."_s);
          setTextShade(linkStatusLabel, TextShade::secondary);
        } else if constexpr (std::is_same_v<S, state::LinkSuccess>) {
          titleLabel->setText(u"Device Linked"_s);
          subtitleLabel->setText(s.email);  // the configuration is read again only after this pause
          subtitleLabel->setToolTip(s.email);
          actionButton->hide();
          setStatus(u"Linked to "_s + s.email, TextShade::success);
          formGrid->hide();
          setFooterShown(false);
        } else if constexpr (std::is_same_v<S, state::Ready>) {
          titleLabel->setText(u"Velto"_s);
          showAction(u"Start Recording"_s);
          m_isReady = true;
          showWaitingRow();
        } else if constexpr (std::is_same_v<S, state::Recording>) {
          m_isRecording = true;
          showAction(u"■  Stop & Upload"_s, u"Stop & Upload"_s);
          cancelButton->show();
          levelMeters->show();
          durationLabel->show();
          showOnlyQuitInFooter();
          setFormEnabled(false);
        } else if constexpr (std::is_same_v<S, state::Uploading>) {
          m_isUploading = true;
          showAction(u"Uploading…"_s);
          actionButton->setEnabled(false);
          setStatus(u"Uploading to server…"_s, TextShade::secondary);
          uploadProgressBar->setRange(0, 0);  // busy until the first progress report
          uploadProgressBar->show();
          cancelUploadButton->show();
          showOnlyQuitInFooter();
          setFormEnabled(false);
        } else if constexpr (std::is_same_v<S, state::UploadSuccess>) {
          actionButton->hide();
          setStatus(u"Uploaded: "_s + s.title, TextShade::success);
          formGrid->hide();
          setFooterShown(false);
        } else if constexpr (std::is_same_v<S, state::Failed>) {
          actionButton->hide();
          setStatus(s.message, TextShade::error);
          recoveryRow->show();
          relinkButton->setVisible(s.unlinked);
          retryButton->setVisible(!s.unlinked);
        }
      },
      state);
  fitToContents();
}

void StatusPanel::showCommonPart(const std::optional<AppConfig>& config, const QString& speakers,
                                 const QString& title, const QString& durationText) {
  const QString account = accountLine(config);
  subtitleLabel->setToolTip(account);
  subtitleLabel->setText(QFontMetrics(subtitleLabel->font()).elidedText(account, Qt::ElideRight, contentWidth()));

  // Never overwrite what the user is typing; an empty title never clears the field.
  if (!isBeingEdited(speakersField)) showText(speakersField, speakers);
  if (!isBeingEdited(titleField) && !title.isEmpty()) showText(titleField, title);

  m_isReady = false;
  m_isRecording = false;
  m_isUploading = false;
  durationLabel->setText(durationText);  // "00:00" outside a recording

  setShown({cancelButton, relinkButton, linkInstructionLabel, codeLabel, openBrowserButton, countdownLabel,
            linkStatusLabel, newCodeButton, levelMeters, durationLabel, statusLabel, uploadProgressBar, recoveryRow,
            waitingRow, discardQuestion, cancelUploadButton, openFailedLabel},
           false);
  openFailedLabel->clear();

  formGrid->show();
  setFooterShown(true);
  setFormEnabled(true);
  actionButton->show();
  actionButton->setEnabled(true);
  // These buttons disable themselves when clicked; each state starts them afresh.
  for (QPushButton* button : {cancelButton, retryButton, relinkButton, newCodeButton, cancelUploadButton})
    button->setEnabled(true);
  // The confidentiality rule rather than the team-row rule alone: a restricted
  // recording must keep its visibility locked to Personal across updates.
  applyConfidentialityRule();
}

void StatusPanel::applyOrgDefaults(const QString& visibility, const QString& confidentiality,
                                   const QList<Team>& teams) {
  // The defaults may arrive after the user has chosen: a choice is never undone.
  const std::optional<QString> chosenTeam = m_teamChosen ? selectedTeamID() : std::nullopt;
  m_teams = teams;
  if (auto index = menuIndexOf(confidentialityMenu, confidentiality); index && !m_confidentialityChosen)
    confidentialityPopup->setCurrentIndex(*index);
  if (auto index = menuIndexOf(visibilityMenu, visibility); index && !m_visibilityChosen)
    visibilityPopup->setCurrentIndex(*index);
  if (auto* model = qobject_cast<QStandardItemModel*>(visibilityPopup->model())) {
    if (QStandardItem* team = model->item(*menuIndexOf(visibilityMenu, u"team"_s))) team->setEnabled(true);
  }

  teamPopup->clear();
  for (const Team& team : teams) teamPopup->addItem(team.name);
  if (teams.isEmpty()) teamPopup->addItem(u"(No teams available)"_s);
  if (teams.size() == 1) teamPopup->setCurrentIndex(0);
  for (qsizetype i = 0; chosenTeam && i < teams.size(); ++i)
    if (teams[i].id == *chosenTeam) teamPopup->setCurrentIndex(int(i));
  restoreTeamPopupEnabled();

  applyConfidentialityRule();
  fitToContents();
}

void StatusPanel::applyConfidentialityRule() {
  if (menuValueAt(confidentialityMenu, confidentialityPopup->currentIndex()) == u"restricted"_s) {
    visibilityPopup->setCurrentIndex(*menuIndexOf(visibilityMenu, u"personal"_s));
    visibilityPopup->setEnabled(false);
    formGridTeamRow.setVisible(false);
    fitToContents();
    return;
  }
  // While recording or uploading the whole form stays locked.
  visibilityPopup->setEnabled(confidentialityPopup->isEnabled());
  applyTeamRowRule();
}

void StatusPanel::applyTeamRowRule() {
  formGridTeamRow.setVisible(menuValueAt(visibilityMenu, visibilityPopup->currentIndex()) == u"team"_s);
  fitToContents();
}

// A choice only with two teams or more, and never while the form is locked
// for a recording or an upload (the confidentiality menu is locked only then).
void StatusPanel::restoreTeamPopupEnabled() {
  teamPopup->setEnabled(m_teams.size() >= 2 && confidentialityPopup->isEnabled());
}

void StatusPanel::showRecordingChoices(const std::optional<QString>& visibility,
                                       const std::optional<QString>& confidentiality, const std::optional<QString>& teamID) {
  if (const auto index = confidentiality ? menuIndexOf(confidentialityMenu, *confidentiality) : std::nullopt)
    confidentialityPopup->setCurrentIndex(*index);
  if (const auto index = visibility ? menuIndexOf(visibilityMenu, *visibility) : std::nullopt)
    visibilityPopup->setCurrentIndex(*index);
  for (qsizetype i = 0; teamID && i < m_teams.size(); ++i)
    if (m_teams[i].id == *teamID) teamPopup->setCurrentIndex(int(i));
  applyConfidentialityRule();
}

std::optional<QString> StatusPanel::selectedTeamID() const {
  if (menuValueAt(visibilityMenu, visibilityPopup->currentIndex()) != u"team"_s) return std::nullopt;
  const int index = teamPopup->currentIndex();
  if (index < 0 || index >= m_teams.size()) return std::nullopt;
  return m_teams[index].id;
}

void StatusPanel::updateCountdown(int secondsLeft) {
  const int seconds = std::max(secondsLeft, 0);
  countdownLabel->setText(u"Code expires in %1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

void StatusPanel::showCodeExpired() {
  linkStatusLabel->setText(u"Code expired"_s);
  setTextShade(linkStatusLabel, TextShade::warning);
  countdownLabel->hide();
  newCodeButton->show();
  fitToContents();
}

void StatusPanel::setUploadProgress(qint64 sent, qint64 total) {
  if (!m_isUploading) return;  // a late report after the upload ended
  if (total <= 0) {
    uploadProgressBar->setRange(0, 0);
    return;
  }
  constexpr int steps = 1000;
  uploadProgressBar->setRange(0, steps);
  uploadProgressBar->setValue(int(std::clamp<qint64>(sent, 0, total) * steps / total));
}

void StatusPanel::setFormEnabled(bool enabled) {
  titleField->setEnabled(enabled);
  speakersField->setEnabled(enabled);
  confidentialityPopup->setEnabled(enabled);
  visibilityPopup->setEnabled(enabled);
  microphonePopup->setEnabled(enabled);
  if (enabled) {
    restoreTeamPopupEnabled();
  } else {
    teamPopup->setEnabled(false);
  }
}

void StatusPanel::setMicrophones(const QList<InputDevice>& inputs, const QString& chosen) {
  microphonePopup->clear();
  microphonePopup->addItem(u"System default"_s, QString());
  for (const InputDevice& input : inputs)
    microphonePopup->addItem(input.description.isEmpty() ? input.name : input.description, input.name);
  microphonePopup->setCurrentIndex(std::max(0, microphonePopup->findData(chosen)));
  formGridMicrophoneRow.setVisible(!inputs.isEmpty());
  fitToContents();
}

QString StatusPanel::selectedMicrophone() const { return microphonePopup->currentData().toString(); }

void StatusPanel::setStartAtLogin(bool on) {
  const QSignalBlocker quiet(startAtLoginCheck);
  startAtLoginCheck->setChecked(on);
}

void StatusPanel::setFooterShown(bool shown) {
  sep2->setVisible(shown);
  footerRow->setVisible(shown);
  startAtLoginCheck->setVisible(shown);
  settingsButton->setVisible(shown);
  tryAgainButton->hide();  // only while the service can't be reached
  quitButton->setVisible(shown);
}

void StatusPanel::showOnlyQuitInFooter() {
  setFooterShown(true);
  startAtLoginCheck->hide();
  settingsButton->hide();
}

void StatusPanel::setWaitingRecordings(int count) {
  m_waitingRecordings = count;
  waitingRow->setCount(count);
  showWaitingRow();
  fitToContents();
}

void StatusPanel::showWaitingRow() { waitingRow->setVisible(m_isReady && m_waitingRecordings > 0); }

void StatusPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (onOpened) onOpened();
}

void StatusPanel::showNotice(const QString& text, Notice kind) {
  setStatus(text, kind == Notice::error ? TextShade::error : TextShade::secondary);
  fitToContents();
}

void StatusPanel::showOpenFailure(const QString& text) {
  openFailedLabel->setText(text);
  openFailedLabel->show();
  fitToContents();
}

void StatusPanel::showAction(const QString& text, const QString& spokenName) {
  actionButton->setText(buttonTitle(text));
  actionButton->setAccessibleName(spokenName.isEmpty() ? text : spokenName);
}

void StatusPanel::setStatus(const QString& text, TextShade shade) {
  statusLabel->setText(text);
  setTextShade(statusLabel, shade);
  statusLabel->show();
}

void StatusPanel::codeClicked() {
  if (onCodeClicked) onCodeClicked();
  // A second click during the feedback must not take "Copied!" for the code.
  if (codeLabel->text() != copiedText) m_codeBeforeCopied = codeLabel->text();
  codeLabel->setText(copiedText);
  QTimer::singleShot(timing().copiedFeedback, this, [this] {
    // A new code shown in the meantime stays.
    if (codeLabel->text() == copiedText) codeLabel->setText(m_codeBeforeCopied);
  });
}

void StatusPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A theme switched between light and dark: every shade is measured against the new background.
  if (event->type() == QEvent::PaletteChange) ui::recolourTextShades(this);
}

void StatusPanel::keyPressEvent(QKeyEvent* event) {
  // Return in the form starts the recording, as a dialog's default button
  // would; a focused button takes Return itself.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && m_isReady && formGrid->isAncestorOf(focusWidget()) && actionButton->isVisible() &&
      actionButton->isEnabled()) {
    actionButton->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool StatusPanel::eventFilter(QObject* watched, QEvent* event) {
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
  if (watched == codeLabel && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    codeClicked();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void StatusPanel::fitToContents() {
  QLayout* stack = layout();
  if (!stack) return;  // still being built
  ensurePolished();  // the style's fonts and margins change size hints on first show
  // Nested groups learn of hidden children only through posted events; settle
  // their size hints now so the height is right at once.
  for (QWidget* group : findChildren<QWidget*>()) {
    if (QLayout* inner = group->layout()) {
      inner->invalidate();
      group->updateGeometry();
    }
  }
  stack->invalidate();
  stack->activate();
  const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(m_panelWidth)
                                                : stack->totalSizeHint().height();
  setFixedSize(m_panelWidth, height);
  if (isVisible() && isPopup()) move(popupPosition(m_iconGeometry, m_cursor, size(), m_workArea));
}

void StatusPanel::showAt(const QRect& iconGeometry, const QPoint& cursor) {
  if (!isPopup()) setWindowFlags(popupFlags);
  const QPoint anchor = iconGeometry.isEmpty() ? cursor : iconGeometry.center();
  const QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  m_iconGeometry = iconGeometry;
  m_cursor = cursor;
  m_workArea = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
  move(popupPosition(m_iconGeometry, m_cursor, size(), m_workArea));
  show();
  raise();
  activateWindow();
}

void StatusPanel::showAsWindow() {
  // A small decorated window titled "Velto" that keeps its size (fitToContents).
  if (isPopup())
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  show();
  raise();
  activateWindow();
}

bool StatusPanel::isPopup() const { return windowType() == Qt::Popup; }

void StatusPanel::closePanel() { hide(); }

void StatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (isPopup()) {
    painter.setPen(ui::separatorColor(palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

}  // namespace velto
