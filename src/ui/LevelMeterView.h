#pragma once

#include <QWidget>

namespace velto {

// A horizontal bar showing the input level (0..1) over a rounded track.
// Setting the level does not repaint: the writer calls update() when it wants
// the new value drawn (the recording tick does so ten times a second).
class LevelMeterView : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeterView(QWidget* parent = nullptr);

  float level() const { return m_level; }
  void setLevel(float level) { m_level = level; }

  // The bar's colour for a level: green below 0.6, yellow below 0.85, red above.
  static QColor barColor(float level);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float m_level = 0;
};

}  // namespace velto
