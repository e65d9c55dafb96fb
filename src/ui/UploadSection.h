#pragma once

#include "config/AppState.h"

#include <QWidget>

class QProgressBar;
class QPushButton;

namespace velto {

// An upload under way: how much has been sent, and Cancel Upload, after
// which the recording waits to be uploaded later. Shows only while uploading.
class UploadSection : public QWidget {
  Q_OBJECT

 public:
  explicit UploadSection(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);
  // Ignored outside an upload (a late report); a total of 0 or less (unknown)
  // shows a busy bar.
  void setProgress(qint64 sent, qint64 total);

  Q_SIGNAL void cancelUploadRequested();  // the button disables itself until the next state

 private:
  QProgressBar* m_uploadProgressBar;
  QPushButton* m_cancelUploadButton;
  bool m_isUploading = false;
};

}  // namespace velto
