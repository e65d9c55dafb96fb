#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velto {

class InlineQuestion;

// The panel's row for recordings that are not on the service yet: "2
// recordings not uploaded" with Upload and Discard…; Discard… first asks, in
// the row itself, whether to delete them.
class WaitingRecordingsRow : public QWidget {
 public:
  WaitingRecordingsRow();

  // How many recordings wait; a question stays open only while the count stays the same.
  void setCount(int count);
  int count() const { return m_count; }

  std::function<void()> onUpload;
  std::function<void()> onDiscard;  // after the user confirmed

  QWidget* offerRow;  // the count and the two buttons
  QLabel* waitingLabel;
  QPushButton* uploadWaitingButton;
  QPushButton* discardWaitingButton;  // "Discard…": asks first
  InlineQuestion* discardQuestion;    // "Delete" / "Keep"

 private:
  int m_count = 0;
};

// "1 recording not uploaded", "3 recordings not uploaded".
QString waitingRecordingsText(int count);

}  // namespace velto
