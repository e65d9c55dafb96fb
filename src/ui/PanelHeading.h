#pragma once

#include "config/AppConfig.h"
#include "config/AppState.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace velto {

class SeparatorLine;

// The top of the panel: what it is showing ("Velto", "Link Device", "Device
// Linked") above the account it uploads to, and the rule under them.
class PanelHeading : public QWidget {
 public:
  // `width` is the panel's inside its margins; a longer account line is cut to fit.
  explicit PanelHeading(int width, QWidget* parent = nullptr);

  // The account line, "e-mail · host" ("Not configured" without a configuration).
  void showCommonPart(const std::optional<AppConfig>& config);
  // The state's heading; a state without one of its own keeps the last.
  void showState(const AppState& state);

 private:
  QLabel* m_titleLabel;
  QLabel* m_subtitleLabel;  // the account; whole in its tooltip
  SeparatorLine* m_sep1;
  const int m_width;
};

}  // namespace velto
