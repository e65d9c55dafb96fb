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
  sep2 = ui::named(new SeparatorLine, u"sep2"_s);
  startAtLoginCheck = ui::named(new QCheckBox(u"Start at login"_s), u"startAtLoginCheck"_s);
  startAtLoginCheck->setFont(ui::systemFont(11));
  startAtLoginCheck->setAccessibleName(u"Start at login"_s);
  ui::explain(startAtLoginCheck, u"Start Velto when you log in to this computer"_s);
  tryAgainButton = ui::makeButton(u"tryAgainButton"_s, u"Try Again"_s, ButtonSize::Small, 11);
  tryAgainButton->setAccessibleDescription(u"Tries to reach the service again now"_s);
  settingsButton = ui::makeButton(u"settingsButton"_s, u"Settings…"_s, ButtonSize::Small, 11);
  settingsButton->setAccessibleDescription(u"Opens the configuration file"_s);
  quitButton = ui::makeButton(u"quitButton"_s, u"Quit"_s, ButtonSize::Small, 11);
  openFailedLabel = ui::makeLabel(u"openFailedLabel"_s, QString(), 11, TextShade::error);
  openFailedLabel->setWordWrap(true);
  openFailedLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The rule and the row always show and hide together; 6 between them.
  footerRow = ui::named(new QWidget, u"footerRow"_s);
  auto* rowColumn = new QVBoxLayout(footerRow);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(6);
  rowColumn->addWidget(sep2);
  rowColumn->addWidget(startAtLoginCheck, 0, Qt::AlignHCenter);
  rowColumn->addLayout(ui::centredButtons({tryAgainButton, settingsButton, quitButton}));

  QVBoxLayout* column = ui::sectionColumn(this);
  column->addWidget(footerRow);
  column->addWidget(openFailedLabel);
  openFailedLabel->hide();

  const auto call = [this](std::function<void()> PanelFooter::* callback) {
    return [this, callback] {
      if (this->*callback) (this->*callback)();
    };
  };
  connect(startAtLoginCheck, &QCheckBox::toggled, this, call(&PanelFooter::onStartAtLoginToggled));
  connect(tryAgainButton, &QPushButton::clicked, this, call(&PanelFooter::onTryAgain));
  connect(settingsButton, &QPushButton::clicked, this, call(&PanelFooter::onSettings));
  connect(quitButton, &QPushButton::clicked, this, call(&PanelFooter::onQuit));
}

void PanelFooter::showCommonPart() {
  openFailedLabel->hide();
  openFailedLabel->clear();
  setRowShown(true);
}

void PanelFooter::showState(const AppState& state) {
  if (const auto* notConfigured = std::get_if<state::NotConfigured>(&state)) {
    tryAgainButton->setVisible(notConfigured->canTryAgain);
  } else if (std::holds_alternative<state::LinkSuccess>(state) || std::holds_alternative<state::UploadSuccess>(state)) {
    setRowShown(false);
  } else if (std::holds_alternative<state::Recording>(state) || std::holds_alternative<state::Uploading>(state)) {
    ui::setShown({startAtLoginCheck, settingsButton}, false);
  }
  ui::showWhileAnyControlShows(this);
}

void PanelFooter::showOpenFailure(const QString& text) {
  openFailedLabel->setText(text);
  openFailedLabel->show();
  ui::showWhileAnyControlShows(this);
}

void PanelFooter::setStartAtLogin(std::optional<bool> on) {
  const QSignalBlocker quiet(startAtLoginCheck);
  m_startAtLoginOffered = on.has_value();
  startAtLoginCheck->setChecked(on.value_or(false));
  if (!m_startAtLoginOffered) startAtLoginCheck->hide();
}

void PanelFooter::setRowShown(bool shown) {
  ui::setShown({sep2, footerRow, settingsButton, quitButton}, shown);
  startAtLoginCheck->setVisible(shown && m_startAtLoginOffered);
  tryAgainButton->hide();  // only while the service can't be reached
}

}  // namespace velto
