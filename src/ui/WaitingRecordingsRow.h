#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velto {

class InlineQuestion;

// The panel's row for recordings that are not on the service yet: "2
// recordings not uploaded" with Upload and Discard…; Discard… first asks, in
// the row itself, whether to delete them.
class WaitingRecordingsRow : public QWidget {
  Q_OBJECT

 public:
  WaitingRecordingsRow();

  // How many recordings wait; a question stays open only while the count stays the same.
  void setCount(int count);
  int count() const { return m_count; }

  Q_SIGNAL void uploadRequested();
  Q_SIGNAL void discardRequested();  // after the user confirmed

 private:
  QWidget* m_offerRow;  // the count and the two buttons
  QLabel* m_waitingLabel;
  QPushButton* m_uploadWaitingButton;
  QPushButton* m_discardWaitingButton;  // "Discard…": asks first
  InlineQuestion* m_discardQuestion;    // "Delete" / "Keep"
  int m_count = 0;
};

// "1 recording not uploaded", "3 recordings not uploaded".
QString waitingRecordingsText(int count);

}  // namespace velto
