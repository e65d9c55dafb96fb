/*
 * Builds the panel's footer and switches its controls for each application state. Each update
 * starts with showCommonPart(), which clears the open failure and brings back the rule, the check
 * box, Settings and Quit while hiding Try Again. showState() then only hides or shows parts of
 * that, so calling it without showCommonPart() first would keep what an earlier state hid. After a
 * state change or showOpenFailure(), the footer hides itself when neither of its direct children,
 * the row and the failure label, shows. Clicks and the check box's toggle are forwarded as the
 * class's signals.
 */
#include "ui/PanelFooter.h"

#include "ui/PanelControls.h"
#include "ui/SeparatorLine.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

using ui::ButtonSize;
using ui::TextShade;

PanelFooter::PanelFooter(QWidget* parent) : QWidget(parent) {
  setObjectName(u"panelFooter"_s);
  m_sep2 = ui::named(new SeparatorLine, u"sep2"_s);
  m_startAtLoginCheck = ui::named(new QCheckBox(u"Start at login"_s), u"startAtLoginCheck"_s);
  m_startAtLoginCheck->setFont(ui::systemFont(11));
  m_startAtLoginCheck->setAccessibleName(u"Start at login"_s);
  ui::explain(m_startAtLoginCheck, u"Start Velto when you log in to this computer"_s);
  m_tryAgainButton = ui::makeButton(u"tryAgainButton"_s, u"Try Again"_s, ButtonSize::Small, 11);
  m_tryAgainButton->setAccessibleDescription(u"Tries to reach the service again now"_s);
  m_settingsButton = ui::makeButton(u"settingsButton"_s, u"Settings…"_s, ButtonSize::Small, 11);
  m_settingsButton->setAccessibleDescription(u"Opens the settings window"_s);
  m_quitButton = ui::makeButton(u"quitButton"_s, u"Quit"_s, ButtonSize::Small, 11);
  m_openFailedLabel = ui::makeLabel(u"openFailedLabel"_s, QString(), 11, TextShade::error);
  m_openFailedLabel->setWordWrap(true);
  // Selectable with the mouse so the failure text can be copied.
  m_openFailedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The rule and the row always show and hide together; 6 between them.
  m_footerRow = ui::named(new QWidget, u"footerRow"_s);
  auto* rowColumn = new QVBoxLayout(m_footerRow);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(6);
  rowColumn->addWidget(m_sep2);
  rowColumn->addWidget(m_startAtLoginCheck, 0, Qt::AlignHCenter);
  rowColumn->addLayout(ui::centredButtons({m_tryAgainButton, m_settingsButton, m_quitButton}));

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(m_footerRow);
  column->addWidget(m_openFailedLabel);
  // Hidden until showOpenFailure(), so a new footer shows no empty error line.
  m_openFailedLabel->hide();

  // toggled also fires on setChecked(). setStartAtLogin() blocks signals, so only the user's
  // changes reach startAtLoginToggled.
  connect(m_startAtLoginCheck, &QCheckBox::toggled, this, &PanelFooter::startAtLoginToggled);
  connect(m_tryAgainButton, &QPushButton::clicked, this, &PanelFooter::tryAgainRequested);
  connect(m_settingsButton, &QPushButton::clicked, this, &PanelFooter::settingsRequested);
  connect(m_quitButton, &QPushButton::clicked, this, &PanelFooter::quitRequested);
}

void PanelFooter::showCommonPart() {
  m_openFailedLabel->hide();
  m_openFailedLabel->clear();
  setRowShown(true);
}

void PanelFooter::showState(const AppState& state) {
  if (const auto* notConfigured = std::get_if<state::NotConfigured>(&state)) {
    // Only this state can show Try Again; every other state keeps it hidden as setRowShown() left
    // it.
    m_tryAgainButton->setVisible(notConfigured->canTryAgain);
  } else if (std::holds_alternative<state::LinkSuccess>(state) || std::holds_alternative<state::UploadSuccess>(state)) {
    // After a successful link or upload the whole row hides; only a shown failure label then keeps
    // the footer visible.
    setRowShown(false);
  } else if (std::holds_alternative<state::Recording>(state) || std::holds_alternative<state::Uploading>(state)) {
    // Start at login and Settings hide; Quit, shown by showCommonPart(), stays.
    ui::setShown({m_startAtLoginCheck, m_settingsButton}, false);
  }
  // Hides the footer when the row and the failure label are both hidden, so an empty footer leaves
  // no gap.
  ui::showWhileAnyControlShows(this);
}

void PanelFooter::showOpenFailure(const QString& text) {
  m_openFailedLabel->setText(text);
  m_openFailedLabel->show();
  // Checked again because the row, and the footer with it, may be hidden; the label alone brings
  // the footer back.
  ui::showWhileAnyControlShows(this);
}

void PanelFooter::setStartAtLogin(std::optional<bool> on) {
  // Blocks toggled for this scope, so the setChecked() below is not reported as the user's choice.
  const QSignalBlocker quiet(m_startAtLoginCheck);
  m_startAtLoginOffered = on.has_value();
  m_startAtLoginCheck->setChecked(on.value_or(false));
  // A value does not show the box here; the next setRowShown(true) shows it once it is offered.
  if (!m_startAtLoginOffered) m_startAtLoginCheck->hide();
}

QWidget* PanelFooter::primaryAction() const { return m_tryAgainButton; }

void PanelFooter::setRowShown(bool shown) {
  ui::setShown({m_sep2, m_footerRow, m_settingsButton, m_quitButton}, shown);
  // Shown only while the row shows and the box is offered. It counts as offered until
  // setStartAtLogin() receives no value.
  m_startAtLoginCheck->setVisible(shown && m_startAtLoginOffered);
  m_tryAgainButton->hide();  // only while the service can't be reached
}

}  // namespace velto
