#pragma once

#include "config/AppState.h"
#include "config/InputDevice.h"
#include "config/OrgSettings.h"
#include "config/RecordingDetails.h"

#include <QList>
#include <QWidget>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace velto {

// The details of the next recording: title, speakers, sensitivity,
// visibility, the team when the visibility is "team", and the microphone.
// Restricted forces Personal; the form locks while recording and uploading,
// and shows while there is a recording to describe (ready, recording,
// uploading, failed). Each caption names its field for screen readers and
// takes Alt with its underlined letter there.
class RecordingForm : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingForm(QWidget* parent = nullptr);

  void showCommonPart();
  void showState(const AppState& state);

  // See StatusPanel: the details shown, the organisation's defaults and
  // teams, the microphones.
  void showDetails(const RecordingDetails& details);
  RecordingDetails details() const;
  // Whether the user changed the title since it was last shown.
  bool titleEdited() const;
  void applyOrgDefaults(const QString& visibility, const QString& confidentiality, const QList<Team>& teams);
  void setMicrophones(const QList<InputDevice>& inputs, const QString& chosen);

  Q_SIGNAL void microphoneChosen(const QString& name);  // by the user; empty: the system's default
  Q_SIGNAL void heightChanged();                        // a row showed or hid

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One row of the form: its caption and its control.
  struct Row {
    QLabel* label = nullptr;
    QWidget* control = nullptr;
    void setVisible(bool visible) const;
  };

  std::optional<QString> selectedTeamID() const;
  void setEditable(bool editable);
  void applyConfidentialityRule();
  void applyTeamRowRule();
  void restoreTeamMenuEnabled();
  std::array<QComboBox*, 4> menus() const {
    return {m_confidentialityMenu, m_visibilityMenu, m_teamMenu, m_microphoneMenu};
  }

  QLineEdit* m_titleField;
  QLineEdit* m_speakersField;
  QComboBox* m_confidentialityMenu;
  QComboBox* m_visibilityMenu;
  QComboBox* m_teamMenu;
  QComboBox* m_microphoneMenu;
  Row m_teamRow;
  Row m_microphoneRow;
  QList<Team> m_teams;
  // The input chosen to record, listed in the menu or not (then the default
  // is recorded and the menu shows "System default").
  QString m_microphone;
  bool m_confidentialityChosen = false;  // by the user, so later defaults leave it
  bool m_visibilityChosen = false;
  bool m_teamChosen = false;
};

}  // namespace velto
