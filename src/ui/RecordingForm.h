#pragma once

#include "config/AppState.h"
#include "config/InputDevice.h"
#include "config/OrgSettings.h"

#include <QList>
#include <QWidget>

#include <array>
#include <functional>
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
 public:
  explicit RecordingForm(QWidget* parent = nullptr);

  // One row of the form: its caption and its control.
  struct Row {
    QLabel* label = nullptr;
    QWidget* control = nullptr;
    void setVisible(bool visible) const;
    bool isVisible() const;
  };

  // The coordinator's texts; what the user is typing is never overwritten,
  // and an empty title never clears the field.
  void showCommonPart(const QString& speakers, const QString& title);
  void showState(const AppState& state);

  // See StatusPanel: the organisation's defaults and teams, one recording's
  // menus, the microphones.
  void applyOrgDefaults(const QString& visibility, const QString& confidentiality, const QList<Team>& teams);
  void showRecordingChoices(const std::optional<QString>& visibility, const std::optional<QString>& confidentiality,
                            const std::optional<QString>& teamID);
  std::optional<QString> selectedTeamID() const;
  void setMicrophones(const QList<InputDevice>& inputs, const QString& chosen);
  QString selectedMicrophone() const;
  const QList<Team>& teams() const { return m_teams; }

  std::function<void()> onMicrophoneChosen;  // by the user
  std::function<void()> onHeightChanged;     // a row showed or hid

  QLineEdit* titleField;
  QLineEdit* speakersField;
  QComboBox* confidentialityMenu;
  QComboBox* visibilityMenu;
  QComboBox* teamMenu;
  QComboBox* microphoneMenu;
  Row confidentialityRow;
  Row visibilityRow;
  Row teamRow;
  Row microphoneRow;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setEditable(bool editable);
  void applyConfidentialityRule();
  void applyTeamRowRule();
  void restoreTeamMenuEnabled();
  void heightChanged();
  std::array<QComboBox*, 4> menus() const {
    return {confidentialityMenu, visibilityMenu, teamMenu, microphoneMenu};
  }

  QList<Team> m_teams;
  bool m_confidentialityChosen = false;  // by the user, so later defaults leave it
  bool m_visibilityChosen = false;
  bool m_teamChosen = false;
};

}  // namespace velto
