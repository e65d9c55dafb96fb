/*
 * Gives widget tests typed pointers to a panel's controls, each looked up by object name when a
 * PanelView is built from the panel. child() records a gtest failure for each missing name but
 * still returns null, so construction finishes and every missing name is reported at once. Each of
 * the four form rows pairs a control with the label named after it plus "Label". A PanelView holds
 * only raw pointers into the panel's widget tree, so it is valid only while the panel lives.
 */
#pragma once

#include "ui/InlineQuestion.h"
#include "ui/LevelMeters.h"
#include "ui/SeparatorLine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace velto::test {

// The child of `root` named `name`; a test failure when there is none.
template <typename Widget>
Widget* child(const QObject& root, const QString& name) {
  // findChild searches every descendant, not only direct children. A widget with the right name
  // but a different type counts as missing.
  auto* found = root.findChild<Widget*>(name);
  // ADD_FAILURE is non-fatal: the test goes on, and the caller gets null.
  if (!found) ADD_FAILURE() << "no " << name.toStdString() << " in " << root.objectName().toStdString();
  return found;
}

// The panel's controls as a user meets them, found by their object names:
// the panel keeps them private and tests drive them as a person would.
struct PanelView {
  // One row of the form: its caption and its control.
  struct Row {
    // The caption found by row() as the control's name plus "Label".
    QLabel* label;
    QWidget* control;
    // Reads the control's own hidden flag, so a row counts as visible even when an ancestor is
    // hidden. The label is not consulted.
    bool isVisible() const { return !control->isHidden(); }
  };
  // The controls for a waiting recording. Its question is found as "discardWaitingQuestion", so it
  // is distinct from the panel's discardQuestion.
  struct WaitingRow {
    QWidget* row;
    QWidget* offerRow;
    QLabel* waitingLabel;
    QPushButton* uploadWaitingButton;
    QPushButton* discardWaitingButton;
    InlineQuestion* discardQuestion;
  };

  // Members are initialized in declaration order, not in the order written here. The menus are
  // declared before the formGrid rows, so row() receives menus that are already looked up; keep
  // that order when adding members.
  explicit PanelView(const QWidget& panel)
      : titleLabel(child<QLabel>(panel, QStringLiteral("titleLabel"))),
        subtitleLabel(child<QLabel>(panel, QStringLiteral("subtitleLabel"))),
        sep1(child<SeparatorLine>(panel, QStringLiteral("sep1"))),
        linkInstructionLabel(child<QLabel>(panel, QStringLiteral("linkInstructionLabel"))),
        codeLabel(child<QLabel>(panel, QStringLiteral("codeLabel"))),
        openBrowserButton(child<QPushButton>(panel, QStringLiteral("openBrowserButton"))),
        countdownLabel(child<QLabel>(panel, QStringLiteral("countdownLabel"))),
        linkStatusLabel(child<QLabel>(panel, QStringLiteral("linkStatusLabel"))),
        newCodeButton(child<QPushButton>(panel, QStringLiteral("newCodeButton"))),
        formGrid(child<QWidget>(panel, QStringLiteral("formGrid"))),
        titleField(child<QLineEdit>(panel, QStringLiteral("titleField"))),
        speakersField(child<QLineEdit>(panel, QStringLiteral("speakersField"))),
        confidentialityMenu(child<QComboBox>(panel, QStringLiteral("confidentialityMenu"))),
        visibilityMenu(child<QComboBox>(panel, QStringLiteral("visibilityMenu"))),
        teamMenu(child<QComboBox>(panel, QStringLiteral("teamMenu"))),
        microphoneMenu(child<QComboBox>(panel, QStringLiteral("microphoneMenu"))),
        levelMeters(child<LevelMeters>(panel, QStringLiteral("levelMeters"))),
        durationLabel(child<QLabel>(panel, QStringLiteral("durationLabel"))),
        actionButton(child<QPushButton>(panel, QStringLiteral("actionButton"))),
        pauseButton(child<QPushButton>(panel, QStringLiteral("pauseButton"))),
        pausedLabel(child<QLabel>(panel, QStringLiteral("pausedLabel"))),
        longPauseQuestion(child<InlineQuestion>(panel, QStringLiteral("longPauseQuestion"))),
        cancelButton(child<QPushButton>(panel, QStringLiteral("cancelButton"))),
        discardQuestion(child<InlineQuestion>(panel, QStringLiteral("discardQuestion"))),
        statusLabel(child<QLabel>(panel, QStringLiteral("statusLabel"))),
        uploadProgressBar(child<QProgressBar>(panel, QStringLiteral("uploadProgressBar"))),
        cancelUploadButton(child<QPushButton>(panel, QStringLiteral("cancelUploadButton"))),
        recoveryRow(child<QWidget>(panel, QStringLiteral("recoveryRow"))),
        retryButton(child<QPushButton>(panel, QStringLiteral("retryButton"))),
        newRecordingButton(child<QPushButton>(panel, QStringLiteral("newRecordingButton"))),
        relinkButton(child<QPushButton>(panel, QStringLiteral("relinkButton"))),
        sep2(child<SeparatorLine>(panel, QStringLiteral("sep2"))),
        footerRow(child<QWidget>(panel, QStringLiteral("footerRow"))),
        startAtLoginCheck(child<QCheckBox>(panel, QStringLiteral("startAtLoginCheck"))),
        tryAgainButton(child<QPushButton>(panel, QStringLiteral("tryAgainButton"))),
        settingsButton(child<QPushButton>(panel, QStringLiteral("settingsButton"))),
        quitButton(child<QPushButton>(panel, QStringLiteral("quitButton"))),
        openFailedLabel(child<QLabel>(panel, QStringLiteral("openFailedLabel"))),
        formGridConfidentialityRow(row(panel, confidentialityMenu)),
        formGridVisibilityRow(row(panel, visibilityMenu)),
        formGridTeamRow(row(panel, teamMenu)),
        formGridMicrophoneRow(row(panel, microphoneMenu)),
        waitingRow{child<QWidget>(panel, QStringLiteral("waitingRow")),
                   child<QWidget>(panel, QStringLiteral("waitingOfferRow")),
                   child<QLabel>(panel, QStringLiteral("waitingLabel")),
                   child<QPushButton>(panel, QStringLiteral("uploadWaitingButton")),
                   child<QPushButton>(panel, QStringLiteral("discardWaitingButton")),
                   child<InlineQuestion>(panel, QStringLiteral("discardWaitingQuestion"))} {}

  // Each pointer is null when its name was not found. The widgets belong to the panel's object
  // tree, not to this view.
  QLabel* titleLabel;
  QLabel* subtitleLabel;
  SeparatorLine* sep1;
  QLabel* linkInstructionLabel;
  QLabel* codeLabel;
  QPushButton* openBrowserButton;
  QLabel* countdownLabel;
  QLabel* linkStatusLabel;
  QPushButton* newCodeButton;
  // The grid holding the form rows; the rows below give each menu together with its caption.
  QWidget* formGrid;
  QLineEdit* titleField;
  QLineEdit* speakersField;
  QComboBox* confidentialityMenu;
  QComboBox* visibilityMenu;
  QComboBox* teamMenu;
  QComboBox* microphoneMenu;
  LevelMeters* levelMeters;
  QLabel* durationLabel;
  QPushButton* actionButton;
  QPushButton* pauseButton;  // Pause, or Resume
  QLabel* pausedLabel;
  InlineQuestion* longPauseQuestion;
  QPushButton* cancelButton;
  InlineQuestion* discardQuestion;
  QLabel* statusLabel;
  QProgressBar* uploadProgressBar;
  QPushButton* cancelUploadButton;
  QWidget* recoveryRow;
  QPushButton* retryButton;
  QPushButton* newRecordingButton;
  QPushButton* relinkButton;
  SeparatorLine* sep2;
  QWidget* footerRow;
  QCheckBox* startAtLoginCheck;
  QPushButton* tryAgainButton;
  QPushButton* settingsButton;
  QPushButton* quitButton;
  QLabel* openFailedLabel;
  // For example, confidentialityMenu is paired with the label "confidentialityMenuLabel".
  Row formGridConfidentialityRow;
  Row formGridVisibilityRow;
  Row formGridTeamRow;
  Row formGridMicrophoneRow;
  // Built last, from its own six lookups, in WaitingRow's field order.
  WaitingRow waitingRow;

 private:
  static Row row(const QWidget& panel, QWidget* control) {
    // The label name comes from the found control's objectName, so it follows whatever name the
    // lookup matched.
    return {child<QLabel>(panel, control->objectName() + QStringLiteral("Label")), control};
  }
};

}  // namespace velto::test
