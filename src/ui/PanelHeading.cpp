/*
 * Builds the panel's title, account line and rule, and updates the title and account line for each
 * state. showCommonPart() sets the account line from the configuration, cut to the width given to
 * the constructor, with the whole text in the tooltip. showState() then changes the title, and on
 * a successful link it replaces the account line with the linked e-mail.
 */
#include "ui/PanelHeading.h"

#include "ui/PanelControls.h"
#include "ui/SeparatorLine.h"

#include <QFontMetrics>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velto {

using ui::TextShade;

namespace {

// "e-mail · host", or the server text when it has no host.
QString accountLine(const std::optional<AppConfig>& config) {
  if (!config) return u"Not configured"_s;
  // A server text without a scheme parses as a path with an empty host, so the whole text is shown
  // instead.
  const QString host = QUrl(config->server).host();
  return config->email + u" · "_s + (host.isEmpty() ? config->server : host);
}

}  // namespace

PanelHeading::PanelHeading(int width, QWidget* parent) : QWidget(parent), m_width(width) {
  setObjectName(u"panelHeading"_s);
  m_titleLabel = ui::makeLabel(u"titleLabel"_s, u"Velto"_s, 14, TextShade::primary);
  // Replaces the regular font that makeLabel set, keeping size 14 but with a demibold weight.
  m_titleLabel->setFont(ui::systemFont(14, QFont::DemiBold));
  m_subtitleLabel = ui::makeLabel(u"subtitleLabel"_s, QString(), 10, TextShade::tertiary);
  // Fixed at the same width that showCommonPart() cuts the text to, so a cut line still fits and
  // stays centred.
  m_subtitleLabel->setFixedWidth(width);
  m_sep1 = ui::named(new SeparatorLine, u"sep1"_s);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 2);  // with the panel's spacing, 10 below the rule
  column->setSpacing(0);
  column->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
  column->addSpacing(2);
  column->addWidget(m_subtitleLabel, 0, Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(m_sep1);
}

void PanelHeading::showCommonPart(const std::optional<AppConfig>& config) {
  const QString account = accountLine(config);
  m_subtitleLabel->setToolTip(account);
  // Cut at the right with an ellipsis to fit m_width pixels in the label's own font.
  m_subtitleLabel->setText(QFontMetrics(m_subtitleLabel->font()).elidedText(account, Qt::ElideRight, m_width));
}

void PanelHeading::showState(const AppState& state) {
  if (std::holds_alternative<state::Linking>(state)) {
    m_titleLabel->setText(u"Link Device"_s);
  } else if (const auto* linked = std::get_if<state::LinkSuccess>(&state)) {
    m_titleLabel->setText(u"Device Linked"_s);
    // The configuration is read again only after this pause: the account comes from the link.
    m_subtitleLabel->setText(linked->email);
    m_subtitleLabel->setToolTip(linked->email);
  } else if (std::holds_alternative<state::Ready>(state)) {
    // Ready brings back the plain title after linking; other states keep the last title.
    m_titleLabel->setText(u"Velto"_s);
  }
}

}  // namespace velto
