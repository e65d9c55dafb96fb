#pragma once

#include <QFrame>

namespace velto {

// A thin horizontal rule between the panel's sections.
class SeparatorLine : public QFrame {
 public:
  explicit SeparatorLine(QWidget* parent = nullptr);
};

}  // namespace velto
