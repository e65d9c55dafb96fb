#include "ui/InlineQuestion.h"
#include "ui/LinkCodeSection.h"
#include "ui/OutcomeSection.h"
#include "ui/PanelFooter.h"
#include "ui/PanelHeading.h"
#include "ui/RecordingForm.h"
#include "ui/RecordingSection.h"
#include "ui/StatusPanel.h"
#include "ui/UploadSection.h"

#include "support/PanelView.h"
#include "support/Printers.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

// The panel's sections on their own, in a host that is never shown, taken
// through a state the way the panel takes them.
class PanelSectionsTest : public ::testing::Test {
 protected:
  void show(const AppState& state, const std::optional<AppConfig>& account = std::nullopt) {
    heading.showCommonPart(account);
    link.showCommonPart();
    form.showCommonPart();
    recording.showCommonPart(u"00:00"_s);
    outcome.showCommonPart();
    upload.showCommonPart();
    footer.showCommonPart();
    heading.showState(state);
    link.showState(state);
    form.showState(state);
    recording.showState(state);
    outcome.showState(state);
    upload.showState(state);
    footer.showState(state);
  }
  bool shown(const QWidget* widget) const { return widget->isVisibleTo(&host); }

  QWidget host;
  PanelHeading heading{200, &host};
  LinkCodeSection link{&host};
  RecordingForm form{&host};
  RecordingSection recording{&host};
  OutcomeSection outcome{&host};
  UploadSection upload{&host};
  PanelFooter footer{&host};
};

// Each section shows in the states it has something for, and is hidden as a
// whole otherwise: an empty section would leave a double gap in the panel.
TEST_F(PanelSectionsTest, EachSectionShowsOnlyWhileItHasSomethingToShow) {
  const TimePoint now = std::chrono::system_clock::now();
  const struct {
    AppState state;
    bool link, form, recording, outcome, upload, footer;
  } cases[]{
      {state::NotConfigured{u"Starting..."_s}, false, false, false, true, false, true},
      {state::Linking{u"K7QP-M2XD"_s, u"dev"_s, now}, true, false, false, false, false, true},
      {state::LinkSuccess{u"ada@example.com"_s}, false, false, false, true, false, false},
      {state::Ready{}, false, true, true, false, false, true},
      {state::Recording{now, u"/tmp/a.m4a"_s}, false, true, true, false, false, true},
      {state::Uploading{}, false, true, true, true, true, true},
      {state::UploadSuccess{u"Weekly sync"_s}, false, false, false, true, false, false},
      {state::Failed{u"Upload failed"_s, u"/tmp/a.m4a"_s, now, u"T"_s}, false, true, false, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.index());
    show(c.state);
    EXPECT_TRUE(shown(&heading));
    const QList<std::pair<QWidget*, bool>> sections{{&link, c.link},       {&form, c.form},
                                                    {&recording, c.recording}, {&outcome, c.outcome},
                                                    {&upload, c.upload},   {&footer, c.footer}};
    for (const auto& [section, expected] : sections) {
      EXPECT_EQ(shown(section), expected) << section->objectName().toStdString();
      bool anyControlShown = false;
      for (const QWidget* control : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        anyControlShown |= !control->isHidden();
      EXPECT_TRUE(anyControlShown || !shown(section)) << section->objectName().toStdString() << " shows empty";
    }
  }
}

// A notice and the line about what could not be opened bring back a section
// the state left empty, and go with the next state.
TEST_F(PanelSectionsTest, NoticesAndOpenFailuresShowUntilTheNextState) {
  const struct {
    const char* name;
    AppState state;  // one in which the section has nothing else to show
    QWidget* section;
    QLabel* line;
    std::function<void()> say;
  } cases[]{
      {"notice", state::Ready{}, &outcome, test::child<QLabel>(outcome, u"statusLabel"_s),
       [&] { outcome.showNotice(u"Nothing was recorded."_s, ui::TextShade::secondary); }},
      {"open failure", state::LinkSuccess{u"ada@example.com"_s}, &footer, test::child<QLabel>(footer, u"openFailedLabel"_s),
       [&] { footer.showOpenFailure(u"Couldn't open a browser. Open this address: https://x.example/link"_s); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.state);
    ASSERT_FALSE(shown(c.section));
    c.say();
    EXPECT_TRUE(shown(c.section));
    EXPECT_TRUE(shown(c.line));
    show(c.state);
    EXPECT_FALSE(shown(c.section));
    EXPECT_FALSE(shown(c.line));
  }
  EXPECT_TRUE(test::child<QLabel>(footer, u"openFailedLabel"_s)->text().isEmpty()) << "a later failure shows no stale address";
}

// Just linked, the configuration is read again only after a pause: the
// heading names the linked account meanwhile, then the configuration's.
TEST_F(PanelSectionsTest, HeadingNamesTheLinkedAccountUntilTheConfigurationIsRead) {
  const QLabel* title = test::child<QLabel>(heading, u"titleLabel"_s);
  const QLabel* account = test::child<QLabel>(heading, u"subtitleLabel"_s);
  show(state::LinkSuccess{u"grace@example.com"_s});
  EXPECT_EQ(title->text(), u"Device Linked"_s);
  EXPECT_EQ(account->text(), u"grace@example.com"_s);
  EXPECT_EQ(account->toolTip(), u"grace@example.com"_s);

  AppConfig config;
  config.email = u"grace@example.com"_s;
  config.server = u"https://app.velto.example"_s;
  show(state::Ready{}, config);
  EXPECT_EQ(title->text(), u"Velto"_s);
  EXPECT_EQ(account->text(), u"grace@example.com · app.velto.example"_s);
}

int fittingHeight(const StatusPanel& panel) {
  const QLayout* stack = panel.layout();
  return stack->hasHeightForWidth() ? stack->totalHeightForWidth(panel.panelWidth()) : stack->totalSizeHint().height();
}

// A section that grows or shrinks on a click has the panel fit itself to it at once.
TEST(StatusPanelSections, PanelFitsTheDiscardQuestionAsItOpensAndCloses) {
  StatusPanel panel;
  const test::PanelView ui(panel);
  panel.showState(state::Recording{std::chrono::system_clock::now(), u"/tmp/a.m4a"_s}, std::nullopt);
  const int recordingHeight = panel.height();

  ui.cancelButton->click();
  EXPECT_GT(panel.height(), recordingHeight) << "the question is taller than Cancel";
  EXPECT_EQ(panel.height(), fittingHeight(panel));
  ui.discardQuestion->withdrawButton->click();
  EXPECT_EQ(panel.height(), recordingHeight);
}

}  // namespace
}  // namespace velto
