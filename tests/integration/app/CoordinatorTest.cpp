// The coordinator with the real service client against a local HTTP server,
// fake audio and permission seams, a recording notification service on the
// test's private bus (kept in the test where the build has no D-Bus), and
// shortened waits.
#include "app/ControlService.h"
#include "app/TrayController.h"
#include "audio/RecordingSession.h"
#include "audio/ffmpeg/AacFileWriter.h"
#include "config/MenuValues.h"
#include "config/Timing.h"
#include "platform/GlobalShortcut.h"
#include "service/DefaultTitle.h"
#include "audio/RecordingStreams.h"
#include "ui/InlineQuestion.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusPanel.h"
#include "ui/TrayItem.h"
#include "ui/TrayMenu.h"
#include "ui/WaitingRecordingsRow.h"

#include "FakeAudioPlatform.h"
#ifdef VELTO_WITH_DBUS
#include "support/FakeNotificationServer.h"
#include "support/FakeShortcutPortal.h"
#else
#include "support/RecordingNotifier.h"
#endif
#ifdef VELTO_WITH_XDG_AUTOSTART
#include "platform/xdg/AutostartEntry.h"
#endif
#include "support/LogCapture.h"
#include "support/PanelView.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;
using test::json;
using test::RecordedRequest;

const QString tray = u"com.velto.meet.Tray"_s;

// What `velto --toggle` is told, once it is told.
QString toggle(ControlService& control) {
  auto said = std::make_shared<std::optional<QString>>();
  control.toggleRecording([said](const QVariant& value) { *said = value.toString(); });
  if (!test::waitUntil([&] { return said->has_value(); })) return u"<no answer>"_s;
  return **said;
}

class Coordinator : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    timing().stopCatchUpLimit = 50ms;  // the fake sources deliver only what a test gives them
    environment.set("VELTO_DEFAULT_SERVER", server.baseUrl());
    environment.set("XDG_DATA_HOME", dir.filePath(u"data"_s));  // the default recordings folder is the test's own
    timing().pollInterval = 40ms;
    timing().rateLimitedPollInterval = 120ms;
    timing().linkSuccessPause = 50ms;
    timing().uploadSuccessPause = 150ms;
    timing().durationTick = 20ms;
    audio->memoryWriter = std::make_shared<std::vector<float>>();
    audio->setTime(0);  // the recorder's clock moves when a test says so
    server.respondWith([this](const RecordedRequest& request) { return answer(request); });
  }
  void TearDown() override { timing() = Timing{}; }

  // The user speaks a tenth of a second into a meeting of two seconds.
  void speak() {
    audio->microphone->deliver(MicBuffer{test::sineFrames(440, 48000, 2, 4800).data(), 4800});
    audio->advanceTime(2);
  }

  // The service, as each test programs it through the members below.
  CannedResponse answer(const RecordedRequest& request) {
    QMutexLocker lock(&serviceMutex);
    const QByteArray path = request.target;
    if (path == "/auth/device-code") return deviceCode;
    if (path.startsWith("/auth/device-poll/")) {
      if (pollAnswers.isEmpty()) return CannedResponse(200, json({{u"status"_s, u"pending"_s}}));
      return pollAnswers.size() == 1 ? pollAnswers.first() : pollAnswers.takeFirst();
    }
    if (path == "/org/settings" && orgSettingsDown) return CannedResponse(503, "maintenance");
    if (path == "/org/settings")
      return CannedResponse(200, json({{u"default_visibility"_s, u"team"_s}, {u"default_confidentiality"_s, u"confidential"_s}}),
                            {}, orgSettingsDelay);
    if (path == "/user/me")
      return CannedResponse(200, R"({"teams":[{"id":"t1","name":"Eng"},{"id":"t2","name":"Ops"}]})");
    if (path == "/meetings/upload") return upload;
    return CannedResponse(404);
  }
  void setPollAnswers(QList<CannedResponse> answers) {
    QMutexLocker lock(&serviceMutex);
    pollAnswers = std::move(answers);
  }
  QList<RecordedRequest> requestsTo(const QByteArray& prefix) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests())
      if (request.target.startsWith(prefix)) found << request;
    return found;
  }

  void writeConfig() {
    test::writeFile(loader.configFilePath(), "license_key = \"k1\"\nemail = \"ann@example.com\"\nserver = \"" +
                                                 server.baseUrl().toUtf8() + "\"\nrecordings_dir = \"" +
                                                 dir.filePath(u"rec"_s).toUtf8() + "\"\n");
  }

  TrayController& start() {
    AppServices services;
    services.network = &network;
    services.configLoader = loader;
    services.audioPlatform = builtAudio ? builtAudio : audio;
    services.openUrl = [this](const QUrl& url, std::function<void(bool)> done) {
      openedUrls << url;
      done(openSucceeds);
    };
#ifdef VELTO_WITH_XDG_AUTOSTART
    services.startAtLogin = std::make_shared<AutostartEntry>(autostartPath);
#endif
#ifndef VELTO_WITH_DBUS
    services.notifier = notifier;
#endif
    services.quit = [this] { ++quits; };
    services.askQuitWhileRecording = [this](std::function<void(QuitChoice)> answer) {
      ++quitQuestions;
      answer(quitAnswer);
    };
    controller = std::make_unique<TrayController>(services);
    controller->start();
    return *controller;
  }
  template <typename State>
  bool waitFor(std::chrono::milliseconds timeout = 10s) {
    return test::waitUntil([this] { return std::holds_alternative<State>(controller->state()); }, timeout);
  }
  QString stateText() const { return statusText(controller->state()); }
  // The organisation's teams the form offers (none before they arrive).
  int teamsShown() const {
    const QComboBox* menu = test::PanelView(*controller->panel()).teamMenu;
    return menu->findText(u"(No teams available)"_s) >= 0 ? 0 : menu->count();
  }
  QStringList notificationTitles() const {
    QStringList titles;
    for (const auto& n : notifications.received()) titles << n.summary;
    return titles;
  }
  // The last notification titled `title`, once it has come.
  std::optional<test::ReceivedNotification> notification(const QString& title) const {
    if (!test::waitUntil([&] { return notificationTitles().contains(title); })) return std::nullopt;
    return notifications.received().at(notificationTitles().lastIndexOf(title));
  }
  // Closes the panel and clicks `key` on notification `id`: whether the panel shows again.
  bool clickShowsThePanel(uint id, const QString& key) {
    controller->panel()->closePanel();
    notifications.invokeAction(id, key);
    return test::waitUntil([&] { return controller->panel()->isVisible(); });
  }

  QTemporaryDir dir;
  test::ScopedEnvironment environment;
  test::TestHttpServer server;
  QMutex serviceMutex;
  CannedResponse deviceCode{200, R"({"code":"ABCD2345","device_id":"dev-1","expires_in":600})"};
  QList<CannedResponse> pollAnswers;
  CannedResponse upload{201, "{}"};
  std::chrono::milliseconds orgSettingsDelay{0};
  bool orgSettingsDown = false;
  ConfigLoader loader{dir.filePath(u"config"_s)};
  QString autostartPath = dir.filePath(u"autostart/velto.desktop"_s);
  QNetworkAccessManager network;
  std::shared_ptr<test::FakeAudioPlatform> audio = std::make_shared<test::FakeAudioPlatform>();
  std::shared_ptr<AudioPlatform> builtAudio;  // the build's own back end instead of `audio`, when set
#ifdef VELTO_WITH_DBUS
  test::FakeNotificationServer notifications{{u"body"_s, u"actions"_s}};
#else
  std::shared_ptr<test::RecordingNotifier> notifier = std::make_shared<test::RecordingNotifier>();
  test::RecordingNotifier& notifications = *notifier;
#endif
  QList<QUrl> openedUrls;
  bool openSucceeds = true;
  QuitChoice quitAnswer = QuitChoice::keepRecording;
  int quitQuestions = 0;
  int quits = 0;
  std::unique_ptr<TrayController> controller;
};

// A relative recordings folder is the one under the home folder, wherever
// Velto was started from; the file says so from then on.
TEST_F(Coordinator, ARelativeRecordingsFolderIsWrittenBackUnderTheHomeFolder) {
  environment.set("HOME", dir.path());
  test::writeFile(loader.configFilePath(), "license_key = \"k1\"\nemail = \"ann@example.com\"\nserver = \"" +
                                               server.baseUrl().toUtf8() + "\"\nrecordings_dir = \"Meetings\"\n");
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  const QString absolute = dir.filePath(u"Meetings"_s);
  EXPECT_EQ(controller->config()->recordingsDir, absolute);
  EXPECT_TRUE(test::readFile(loader.configFilePath()).contains("recordings_dir = \"" + absolute.toUtf8() + "\"\n"));
}

TEST_F(Coordinator, StartsReadyWithAValidConfigAndTheOrganisationsDefaults) {
  writeConfig();
  loader.saveLastSpeakers(u"Ann, Bob"_s);
  test::LogCapture log;
  TrayController& c = start();
  EXPECT_EQ(stateText(), u"notConfigured: Starting..."_s) << "before start-up has run";
  EXPECT_EQ(test::PanelView(*c.panel()).statusLabel->text(), u"Starting..."_s) << "not a form that can't record yet";
  ASSERT_TRUE(waitFor<state::Ready>()) << stateText().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return log.contains(QtInfoMsg, tray, u"Org settings: visibility=team confidentiality=confidential teams=2"_s); }));

  EXPECT_EQ(c.config()->licenseKey, u"k1"_s);
  EXPECT_EQ(c.panel()->details().speakers, u"Ann, Bob"_s);
  EXPECT_TRUE(c.panel()->details().title.startsWith(u"Meeting "_s));
  EXPECT_EQ(test::PanelView(*c.panel()).speakersField->text(), u"Ann, Bob"_s);
  EXPECT_EQ(test::PanelView(*c.panel()).visibilityMenu->currentIndex(), 1);
  EXPECT_EQ(test::PanelView(*c.panel()).confidentialityMenu->currentIndex(), 1);
  EXPECT_EQ(c.panel()->details().teamID, u"t1"_s);
  EXPECT_TRUE(log.contains(QtInfoMsg, tray, u"Org settings: visibility=team confidentiality=confidential teams=2"_s))
      << log.dump().toStdString();
  EXPECT_TRUE(test::waitUntil([&] { return log.contains(QtDebugMsg, tray, u"Notification permission granted: true"_s); }));
  EXPECT_TRUE(requestsTo("/auth/").isEmpty());
}

// The service is down at first start: the message names it, Try Again is
// offered, and the program asks again by itself, waiting longer each time.
TEST_F(Coordinator, WithoutConfigAnUnreachableServiceIsAskedAgainUntilItAnswers) {
  deviceCode = CannedResponse(500, "down");
  timing().unreachableRetryFirst = 100ms;
  timing().unreachableRetryLongest = 400ms;
  test::LogCapture log;
  start();
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-code").size() == 1; }));
  ASSERT_TRUE(test::waitUntil([&] { return stateText() != u"notConfigured: Starting..."_s; }));
  const QString host = QUrl(server.baseUrl()).host() + u':' + QString::number(QUrl(server.baseUrl()).port());
  EXPECT_EQ(stateText(), u"notConfigured: Can't reach "_s + host + u". Check your connection."_s);
  EXPECT_TRUE(test::PanelView(*controller->panel()).tryAgainButton->isVisibleTo(controller->panel()));
  EXPECT_TRUE(log.contains(QtWarningMsg, tray, u"Failed to request device code: Server error 500: down"_s))
      << log.dump().toStdString();
  EXPECT_FALSE(loader.loadLinkingState().has_value());

  // Asked again after 100, 200, 400, 400 ms: about five requests in a second, not more.
  test::spinEventLoop(1100ms);
  const auto asked = requestsTo("/auth/device-code").size();
  EXPECT_GE(asked, 4);
  EXPECT_LE(asked, 6);

  test::PanelView(*controller->panel()).tryAgainButton->click();  // at once, without waiting
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/auth/device-code").size() == asked + 1; }, 100ms));

  {
    QMutexLocker lock(&serviceMutex);
    deviceCode = CannedResponse(200, R"({"code":"ABCD2345","device_id":"dev-1","expires_in":600})");
  }
  ASSERT_TRUE(waitFor<state::Linking>(2s)) << "the service is back: a code shows without a click";
  EXPECT_FALSE(test::PanelView(*controller->panel()).tryAgainButton->isVisibleTo(controller->panel()));
}

TEST_F(Coordinator, LinksTheDeviceThenStartsAgainReady) {
  setPollAnswers({CannedResponse(200, json({{u"status"_s, u"pending"_s}})),
                  CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"license_key"_s, u"new-key"_s},
                                            {u"email"_s, u"ann@example.com"_s}, {u"server"_s, server.baseUrl()}}))});
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Linking>());
  EXPECT_EQ(std::get<state::Linking>(c.state()).code, u"ABCD2345"_s);
  EXPECT_EQ(test::PanelView(*c.panel()).codeLabel->text(), u"ABCD2345"_s);
  EXPECT_EQ(loader.loadLinkingState()->deviceID, u"dev-1"_s) << "saved, so a restart resumes the same code";

  // Nothing in a tray says yet that there is something to click: the code shows by itself.
  EXPECT_TRUE(c.panel()->isVisible());
  EXPECT_FALSE(c.panel()->isPopup()) << "a window, on any desktop";

  c.panel()->hide();  // say the user went to the link page
  ASSERT_TRUE(waitFor<state::LinkSuccess>());
  EXPECT_EQ(std::get<state::LinkSuccess>(c.state()).email, u"ann@example.com"_s);
  EXPECT_TRUE(c.panel()->isVisible()) << "without a tray the window comes forward to say it worked";
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(c.panel()->isVisible()) << "without a tray the window is the program";
  EXPECT_EQ(c.config()->licenseKey, u"new-key"_s);
  EXPECT_FALSE(loader.loadLinkingState().has_value());
  EXPECT_EQ(requestsTo("/auth/device-poll/dev-1").size(), 2);
  // Ready shows at once; the organisation's settings are fetched beside it.
  EXPECT_TRUE(test::waitUntil([&] { return requestsTo("/org/settings").size() == 1; }, 2s))
      << "start-up ran again after the link";
}

TEST_F(Coordinator, ResumesAnUnexpiredSavedLinkAndClearsAnExpiredOne) {
  writeConfig();
  loader.saveLinkingState({u"dev-saved"_s, u"SAVED123"_s, std::chrono::system_clock::now() + 1h, server.baseUrl()});
  {
    TrayController& c = start();
    ASSERT_TRUE(waitFor<state::Linking>());
    EXPECT_EQ(std::get<state::Linking>(c.state()).code, u"SAVED123"_s);
    EXPECT_FALSE(c.config().has_value()) << "the config is not read while a link is resumed";
    ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/auth/device-poll/dev-saved").isEmpty(); }));
    EXPECT_TRUE(requestsTo("/auth/device-code").isEmpty());
    controller.reset();
  }
  // Expiry at the current second counts as expired.
  loader.saveLinkingState({u"dev-old"_s, u"OLD12345"_s, std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()), server.baseUrl()});
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_FALSE(loader.loadLinkingState().has_value());
}

// What each poll answer makes of the link is the linking flow's (LinkingFlowTest);
// here, that an unusable one reaches the panel with its reason.
TEST_F(Coordinator, AnUnusableLinkAnswerEndsTheLinkWithItsReason) {
  setPollAnswers({CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"email"_s, u"a@b"_s}, {u"server"_s, u"http://x"_s}}))});
  start();
  ASSERT_TRUE(test::waitUntil([&] { return stateText() == u"notConfigured: Invalid linking response from server"_s; }))
      << stateText().toStdString();
  EXPECT_FALSE(controller->isPolling());
  EXPECT_FALSE(QFile::exists(loader.configFilePath())) << "nothing saved";
}

TEST_F(Coordinator, ACodeThatExpiredLocallyIsNeverPolledAndIsForgotten) {
  deviceCode = CannedResponse(200, R"({"code":"ABCD2345","device_id":"dev-1","expires_in":0})");
  test::LogCapture log;
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Linking>());
  EXPECT_EQ(test::PanelView(*c.panel()).linkStatusLabel->text(), u"Code expired"_s) << "the first countdown tick already shows it";
  ASSERT_TRUE(test::waitUntil([&] { return !c.isPolling(); }));
  EXPECT_TRUE(log.contains(QtInfoMsg, tray, u"Device code expired (local deadline reached)"_s)) << log.dump().toStdString();
  EXPECT_TRUE(requestsTo("/auth/device-poll/").isEmpty());
  EXPECT_FALSE(loader.loadLinkingState().has_value());
  EXPECT_EQ(stateText(), u"linking"_s) << "the code stays on screen until a new one is asked for";
  EXPECT_TRUE(test::PanelView(*c.panel()).newCodeButton->isVisibleTo(c.panel()));
}

TEST_F(Coordinator, CopyAndOpenActOnlyWhileLinking) {
  writeConfig();
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Ready>());
  c.copyLinkCode();
  c.openLinkPage();
  EXPECT_TRUE(openedUrls.isEmpty());

  c.relink();
  ASSERT_TRUE(waitFor<state::Linking>());
  EXPECT_FALSE(QFile::exists(loader.configFilePath()));
  c.openLinkPage();
  ASSERT_EQ(openedUrls.size(), 1);
  EXPECT_EQ(openedUrls.first().toString(), server.baseUrl() + u"/link?code=ABCD2345"_s);
}

// Without a browser or an editor to open them with, the panel gives the
// address or the path to copy, until the state changes.
TEST_F(Coordinator, WhatCannotBeOpenedIsGivenToCopy) {
  writeConfig();
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Ready>());
  c.relink();
  ASSERT_TRUE(waitFor<state::Linking>());
  StatusPanel& panel = *c.panel();
  const test::PanelView ui(panel);
  QLabel* line = ui.openFailedLabel;
  ui.openBrowserButton->click();
  ASSERT_EQ(openedUrls.size(), 1);
  EXPECT_FALSE(line->isVisibleTo(&panel)) << "opened";

  openSucceeds = false;
  struct Case {
    const char* name;
    QPushButton* button;
    QString text;
  };
  const Case cases[] = {
      {"link page", ui.openBrowserButton,
       u"Couldn't open a browser. Open this address: "_s + server.baseUrl() + u"/link?code=ABCD2345"_s},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    each.button->click();
    EXPECT_TRUE(line->isVisibleTo(&panel));
    EXPECT_EQ(line->text(), each.text);
    EXPECT_TRUE(line->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
  }
  const auto codesAsked = requestsTo("/auth/device-code").size();
  ui.newCodeButton->click();  // a new code is a new linking state
  EXPECT_TRUE(test::waitUntil([&] { return !line->isVisibleTo(&panel); }));
  EXPECT_GT(requestsTo("/auth/device-code").size(), codesAsked);
  EXPECT_TRUE(line->text().isEmpty());
}

#ifdef VELTO_WITH_XDG_AUTOSTART
TEST_F(Coordinator, StartAtLoginShowsAndChangesTheAutostartEntry) {
  test::writeFile(autostartPath, "[Desktop Entry]\nType=Application\nName=Velto\nExec=velto\n");
  writeConfig();
  test::LogCapture log;
  QCheckBox* check = test::PanelView(*start().panel()).startAtLoginCheck;
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(check->isChecked()) << "an entry already there";

  check->click();
  EXPECT_FALSE(check->isChecked());
  EXPECT_FALSE(QFile::exists(autostartPath));
  check->click();
  EXPECT_TRUE(check->isChecked());
  const QByteArray entry = test::readFile(autostartPath);
  EXPECT_TRUE(entry.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n")) << entry.toStdString();
  EXPECT_TRUE(log.contains(QtInfoMsg, tray, u"Start at login turned on"_s)) << log.dump().toStdString();
}

TEST_F(Coordinator, AnAutostartEntryThatCannotBeWrittenIsToldAndLeftOff) {
  test::writeFile(dir.filePath(u"blocked"_s), "a file where a folder should be");
  autostartPath = dir.filePath(u"blocked/autostart/velto.desktop"_s);
  writeConfig();
  QCheckBox* check = test::PanelView(*start().panel()).startAtLoginCheck;
  ASSERT_TRUE(waitFor<state::Ready>());
  check->click();
  EXPECT_FALSE(check->isChecked());
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Start at Login"_s); }));
  EXPECT_TRUE(notifications.received().last().body.contains(dir.filePath(u"blocked/autostart"_s)));
}
#else
TEST_F(Coordinator, StartAtLoginIsNotOfferedWhereTheBuildCannotStartWithTheSession) {
  writeConfig();
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(test::PanelView(*c.panel()).startAtLoginCheck->isHidden());
  EXPECT_FALSE(c.trayItem()->menu()->startAtLoginAction->isVisible());
  c.openSettings();
  ASSERT_TRUE(c.settingsWindow());
  EXPECT_TRUE(c.settingsWindow()->startAtLoginCheck->isHidden());
  EXPECT_FALSE(c.settingsWindow()->keepRecordingsCheck->isHidden()) << "the rest is there";
}
#endif

#ifndef VELTO_WITH_PULSEAUDIO
TEST_F(Coordinator, ABuildWithoutAnAudioBackEndSaysSoAtEachStartAndStaysReady) {
  builtAudio = makeAudioPlatform();
  writeConfig();
  TrayController& c = start();
  ASSERT_TRUE(waitFor<state::Ready>());
  for (int press = 1; press <= 2; ++press) {
    c.toggleRecording();
    ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().count(u"Recording Not Started"_s) == press; }));
    EXPECT_EQ(stateText(), u"ready"_s);
    EXPECT_EQ(test::PanelView(*c.panel()).statusLabel->text(), u"Failed to start recording: this build has no audio back end"_s);
    EXPECT_TRUE(test::PanelView(*c.panel()).actionButton->isEnabled());
  }
}
#endif

class Recording : public Coordinator {
 protected:
  void SetUp() override {
    Coordinator::SetUp();
    writeConfig();
    start();
    ASSERT_TRUE(waitFor<state::Ready>());
    ASSERT_TRUE(test::waitUntil([&] { return teamsShown() == 2; })) << "the organisation's defaults";
    test::PanelView(*controller->panel()).titleField->setText(u"Weekly sync"_s);
    test::PanelView(*controller->panel()).titleField->setModified(true);  // as typed
    test::PanelView(*controller->panel()).speakersField->setText(u"Ann, Bob"_s);
  }
  // A meeting recorded and stopped whose upload the service refuses with `refusal`.
  void recordAnUploadThatFails(CannedResponse refusal) {
    upload = std::move(refusal);
    record();
    controller->stopRecording();
    ASSERT_TRUE(waitFor<state::Failed>());
  }
  void record() {
    controller->startRecording();
    ASSERT_TRUE(waitFor<state::Recording>()) << stateText().toStdString();
    speak();
  }
};

TEST_F(Recording, StopUploadsWithTheFormAsItWasAtTheStart) {
  record();
  test::PanelView(*controller->panel()).titleField->setText(u"changed later"_s);
  controller->stopRecording();
  EXPECT_EQ(stateText(), u"uploading"_s);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_EQ(std::get<state::UploadSuccess>(controller->state()).title, u"Weekly sync"_s);
  const QList<RecordedRequest> uploads = requestsTo("/meetings/upload");
  ASSERT_EQ(uploads.size(), 1);
  EXPECT_TRUE(uploads.first().body.contains("name=\"title\"\r\n\r\nWeekly sync\r\n"));
  EXPECT_TRUE(uploads.first().body.contains("name=\"speaker_names\"\r\n\r\nAnn, Bob\r\n"));
  EXPECT_TRUE(uploads.first().body.contains("name=\"team_id\"\r\n\r\nt1\r\n"));
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(controller->panel()->details().title.startsWith(u"Meeting "_s)) << "a fresh title for the next recording";
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Upload complete"_s); }));
  EXPECT_EQ(loader.loadLastSpeakers(), u"Ann, Bob"_s);
}

// The menu lists the inputs there are whenever the panel opens; the choice is
// kept at once, recorded from the next start, and a choice that is gone shows
// as the default without being forgotten.
TEST_F(Recording, TheChosenMicrophoneIsKeptAndRecorded) {
  audio->inputs = {{u"usb-headset"_s, u"USB Headset"_s}, {u"builtin"_s, u"Built-in Microphone"_s}};
  StatusPanel& panel = *controller->panel();
  const test::PanelView ui(panel);
  Q_EMIT panel.opened();
  ASSERT_EQ(ui.microphoneMenu->count(), 3);
  EXPECT_EQ(ui.microphoneMenu->itemText(0), u"System default"_s);
  EXPECT_EQ(ui.microphoneMenu->itemText(1), u"USB Headset"_s);
  EXPECT_EQ(panel.details().microphone, QString());

  ui.microphoneMenu->setCurrentIndex(1);
  Q_EMIT ui.microphoneMenu->activated(1);
  EXPECT_EQ(loader.loadMicrophoneChoice(), u"usb-headset"_s);
  record();
  EXPECT_EQ(audio->microphone->chosenDevice, u"usb-headset"_s);
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Ready>(20s));

  audio->inputs = {{u"builtin"_s, u"Built-in Microphone"_s}};  // the headset unplugged
  Q_EMIT panel.opened();
  EXPECT_EQ(ui.microphoneMenu->currentText(), u"System default"_s);
  EXPECT_EQ(loader.loadMicrophoneChoice(), u"usb-headset"_s) << "opening the panel changes no choice";

  ui.microphoneMenu->setCurrentIndex(0);
  Q_EMIT ui.microphoneMenu->activated(0);
  EXPECT_FALSE(loader.loadState().contains(u"microphone"_s)) << "the default is kept as no line at all";
  record();
  EXPECT_EQ(audio->microphone->chosenDevice, QString());
}

TEST_F(Recording, ASecondStopHandsTheFileToTheUploadOnce) {
  record();
  controller->stopRecording();
  controller->stopRecording();
  controller->cancelRecording();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  test::spinEventLoop(100ms);
  EXPECT_EQ(requestsTo("/meetings/upload").size(), 1);
}

TEST_F(Recording, AnUnlinkedDeviceIsToldSoAndRetrySendsTheStoredTitle) {
  upload = CannedResponse(401, "unknown key");
  record();
  const QString file = std::get<state::Recording>(controller->state()).filePath;
  test::LogCapture log;
  controller->panel()->closePanel();  // the user is elsewhere: told by a notification
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Failed>());
  const auto failed = std::get<state::Failed>(controller->state());
  EXPECT_EQ(failed.message, u"This device has been unlinked. Re-link to continue."_s);
  EXPECT_EQ(log.messages(tray).mid(1),
            (QStringList{u"Upload failed: Server error 401: unknown key"_s, u"401 — device may be unlinked"_s}))
      << log.dump().toStdString();
  EXPECT_TRUE(QFile::exists(file)) << "nothing is deleted on failure";
  EXPECT_TRUE(test::PanelView(*controller->panel()).relinkButton->isVisibleTo(controller->panel()));
  const auto told = notification(u"Upload failed"_s);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->actions, (QStringList{u"default"_s, QString()})) << "no Retry: the key would be refused again";

  upload = CannedResponse(500, "oops");
  test::PanelView(*controller->panel()).titleField->setText(u"typed since"_s);
  controller->retryUpload(failed.filePath, failed.startedAt, failed.title);
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/meetings/upload").size() == 2; }));
  ASSERT_TRUE(waitFor<state::Failed>());
  EXPECT_EQ(std::get<state::Failed>(controller->state()).message, u"Server error 500: oops. Trying again in 10 s."_s);
  EXPECT_TRUE(requestsTo("/meetings/upload").last().body.contains("\r\n\r\nWeekly sync\r\n"));
}

// Unlink is safe in every state. While a meeting is recorded or uploaded,
// the settings window asks what becomes of it first: uploaded, then unlinked;
// kept for the new link (completed, waiting); or nothing at all. Nothing goes
// on recording behind the link code, and the panel can link again.
TEST_F(Recording, UnlinkWhileRecordingOrUploadingDoesWhatTheAnswerSays) {
  enum class Answer { first, keepForLater, cancel };
  struct Case {
    const char* name;
    bool uploading;
    Answer answer;
    const char* stateAfter;
    int uploads;  // requests that reached the service
    bool waits;   // the meeting waits for the new link
  };
  const Case cases[] = {
      {"recording, Stop & Upload first", false, Answer::first, "linking", 1, false},
      {"recording, Keep for later", false, Answer::keepForLater, "linking", 0, true},
      {"recording, Cancel", false, Answer::cancel, "recording", 0, false},
      {"uploading, Upload first", true, Answer::first, "linking", 1, false},
      {"uploading, Keep for later", true, Answer::keepForLater, "linking", 1, true},
      {"uploading, Cancel", true, Answer::cancel, "uploading", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto uploadsBefore = requestsTo("/meetings/upload").size();
    const auto uploads = [&] { return requestsTo("/meetings/upload").size() - uploadsBefore; };
    upload = CannedResponse(201, "{}", {}, c.uploading ? 600ms : 0ms);
    record();
    const QString file = std::get<state::Recording>(controller->state()).filePath;
    if (c.uploading) {
      controller->stopRecording();
      ASSERT_TRUE(test::waitUntil([&] { return uploads() == 1; }));
    }
    controller->openSettings();
    SettingsWindow* window = controller->settingsWindow();
    window->unlinkButton->click();
    ASSERT_TRUE(window->unlinkQuestion->isAsking());
    EXPECT_EQ(window->unlinkQuestion->confirmButton->text(), c.uploading ? u"Upload first"_s : u"Stop && Upload first"_s);
    EXPECT_EQ(window->unlinkQuestion->alternativeButton->text(), u"Keep for later"_s);
    QPushButton* answer = c.answer == Answer::first          ? window->unlinkQuestion->confirmButton
                          : c.answer == Answer::keepForLater ? window->unlinkQuestion->alternativeButton
                                                             : window->unlinkQuestion->withdrawButton;
    answer->click();
    if (c.answer == Answer::cancel) {
      test::spinEventLoop(200ms);
      EXPECT_EQ(stateText(), QString::fromLatin1(c.stateAfter));
      if (c.uploading) ASSERT_TRUE(waitFor<state::UploadSuccess>());
      else controller->cancelRecording();
      ASSERT_TRUE(waitFor<state::Ready>(5s));
      continue;
    }
    ASSERT_TRUE(waitFor<state::Linking>(5s)) << stateText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return controller->session() == nullptr; })) << "nothing records on";
    test::spinEventLoop(700ms);  // past the slow upload's answer
    EXPECT_EQ(stateText(), QString::fromLatin1(c.stateAfter)) << "no late outcome takes the link's place";
    EXPECT_EQ(uploads(), c.uploads);
    const auto saved = recordingStoreFor(std::nullopt).load(file);
    EXPECT_EQ(saved && saved->status == SavedRecording::Status::waiting, c.waits);
    EXPECT_EQ(QFile::exists(file), c.waits) << "uploaded and not kept, or waiting whole";
    controller.reset();
    writeConfig();  // linked again, as the page would
    loader.clearLinkingState();
    start();
    ASSERT_TRUE(waitFor<state::Ready>()) << stateText().toStdString();
    if (c.waits) controller->discardWaiting();
  }
}

// While a recording is starting or being saved there is no question to ask
// about it yet: Unlink waits, and says so.
TEST_F(Recording, UnlinkWaitsWhileARecordingStarts) {
  controller->openSettings();
  SettingsWindow* window = controller->settingsWindow();
  audio->holdSystemStart = true;
  controller->startRecording();
  ASSERT_TRUE(test::waitUntil([&] { return bool(audio->heldSystemStart); }));
  EXPECT_FALSE(window->unlinkButton->isEnabled());
  EXPECT_TRUE(window->unlinkWaitLabel->isVisibleTo(window));
  EXPECT_EQ(window->unlinkWaitLabel->text(), u"Unlink is possible once the recording has started."_s);
  audio->heldSystemStart({});
  ASSERT_TRUE(waitFor<state::Recording>());
  EXPECT_TRUE(window->unlinkButton->isEnabled());
  EXPECT_FALSE(window->unlinkWaitLabel->isVisibleTo(window));
}

// `velto --upload-waiting` during a meeting: the waiting recordings go up
// after it, not during it and not never.
TEST_F(Recording, UploadWaitingDuringARecordingUploadsThemAfterIt) {
  ASSERT_NO_FATAL_FAILURE(recordAnUploadThatFails(CannedResponse(400, "bad")));
  upload = CannedResponse(201, "{}");
  record();
  EXPECT_EQ(controller->uploadWaiting(), 1);
  test::spinEventLoop(300ms);
  EXPECT_EQ(requestsTo("/meetings/upload").size(), 1) << "nothing goes up during the meeting";
  controller->stopRecording();
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/meetings/upload").size() == 3; }, 10s))
      << "the meeting, then the one that waited";
  ASSERT_TRUE(test::waitUntil([&] { return controller->waitingRecordings().isEmpty(); }));
}

TEST_F(Recording, CancelDeletesTheFileAndOffersAFreshTitle) {
  record();
  const QString file = std::get<state::Recording>(controller->state()).filePath;
  controller->cancelRecording();
  EXPECT_EQ(stateText(), u"ready"_s);
  EXPECT_TRUE(controller->panel()->details().title.startsWith(u"Meeting "_s));
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(file); }));
  EXPECT_TRUE(requestsTo("/meetings/upload").isEmpty());
}

// No meeting to upload: nothing heard at all, or less than a second
// recorded (a start and a stop a moment apart, a key held down).
TEST_F(Recording, AStopWithNothingRecordedUploadsNothingAndSaysSo) {
  struct Case {
    const char* name;
    bool audio = false;
    double seconds = 0;
    bool uploaded = false;
  };
  const Case cases[] = {
      {"two seconds without a sound", false, 2, false},
      {"0.6 s", true, 0.6, false},
      {"1.2 s", true, 1.2, true},  // last: it leaves the success showing
  };
  for (const Case& c : cases) {
    controller->startRecording();
    ASSERT_TRUE(waitFor<state::Recording>()) << c.name;
    const QString file = std::get<state::Recording>(controller->state()).filePath;
    if (c.audio) audio->microphone->deliver(MicBuffer{test::sineFrames(440, 48000, 2, 4800).data(), 4800});
    audio->advanceTime(c.seconds);
    controller->stopRecording();
    if (c.uploaded) {
      ASSERT_TRUE(waitFor<state::UploadSuccess>()) << c.name;
      EXPECT_EQ(requestsTo("/meetings/upload").size(), 1) << c.name;
      continue;
    }
    ASSERT_TRUE(waitFor<state::Ready>()) << c.name;
    EXPECT_TRUE(test::PanelView(*controller->panel()).statusLabel->isVisibleTo(controller->panel())) << c.name;
    EXPECT_EQ(test::PanelView(*controller->panel()).statusLabel->text(), u"Nothing was recorded."_s) << c.name;
    EXPECT_FALSE(QFile::exists(file)) << c.name;
    test::spinEventLoop(100ms);
    EXPECT_TRUE(requestsTo("/meetings/upload").isEmpty()) << c.name;
  }
}

// A full disk mid-meeting ends the recording at once with the reason; what was
// saved is kept and uploaded only when the user retries.
TEST_F(Recording, AFailedWriteEndsTheRecordingAndRetrySendsWhatWasSaved) {
  audio->failWritesAfter = 2000;
  record();  // about 1600 samples: they fit
  const QString file = std::get<state::Recording>(controller->state()).filePath;
  speak();
  // The file waits up to two seconds for a source that stops delivering.
  ASSERT_TRUE(waitFor<state::Failed>(5s)) << stateText().toStdString();
  EXPECT_EQ(stateText(), u"failed: Recording stopped: No space left on device"_s);
  EXPECT_TRUE(test::PanelView(*controller->panel()).retryButton->isVisibleTo(controller->panel()));
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording Stopped"_s); }));
  EXPECT_EQ(notificationTitles().count(u"Recording Stopped"_s), 1);
  EXPECT_TRUE(QFile::exists(file));
  test::spinEventLoop(100ms);
  EXPECT_TRUE(requestsTo("/meetings/upload").isEmpty()) << "never uploaded as if whole";

  controller->retryFailedUpload();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  ASSERT_EQ(requestsTo("/meetings/upload").size(), 1);
  EXPECT_TRUE(requestsTo("/meetings/upload").first().body.contains("\r\n\r\nWeekly sync\r\n"));
}

TEST_F(Recording, NewRecordingDuringTheSuccessPauseWins) {
  record();
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  test::PanelView(*controller->panel()).newRecordingButton->click();
  EXPECT_EQ(stateText(), u"ready"_s);
  controller->startRecording();
  ASSERT_TRUE(waitFor<state::Recording>());
  test::spinEventLoop(250ms);
  EXPECT_EQ(stateText(), u"recording"_s) << "the late return to ready does not override a new recording";
}

TEST_F(Recording, StartIsRefusedOutsideReady) {
  record();
  test::LogCapture log;
  controller->startRecording();
  EXPECT_TRUE(log.contains(QtWarningMsg, tray, u"Start Recording ignored — not in the ready state"_s));
  EXPECT_EQ(stateText(), u"recording"_s);
}

// A recorder that can't start (the audio server is down) returns to the form
// with the reason; once the server is back, the next press records.
TEST_F(Recording, AFailedStartReturnsToTheFormAndTheNextPressTriesAgain) {
  audio->micStartError = PlatformError{u"the audio system (PulseAudio or PipeWire) is not running"_s};
  controller->startRecording();
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording Not Started"_s); }));
  EXPECT_EQ(stateText(), u"ready"_s);
  EXPECT_EQ(controller->session(), nullptr);
  const QString message = u"Failed to start recording: the audio system (PulseAudio or PipeWire) is not running"_s;
  EXPECT_EQ(notifications.received().last().body, message);
  EXPECT_TRUE(test::PanelView(*controller->panel()).statusLabel->isVisibleTo(controller->panel()));
  EXPECT_EQ(test::PanelView(*controller->panel()).statusLabel->text(), message);
  EXPECT_TRUE(test::PanelView(*controller->panel()).actionButton->isEnabled());

  audio->micStartError.reset();
  controller->toggleRecording();
  ASSERT_TRUE(waitFor<state::Recording>());
}

// A back end that needs the user's leave to record what the computer plays
// asks at every start; a refusal leaves the form ready, saying why.
TEST_F(Recording, ARefusedSystemAudioPermissionLeavesTheFormReadyWithTheReason) {
  audio->systemAudioAllowed = false;
  controller->startRecording();
  ASSERT_TRUE(notification(u"Recording Not Started"_s));
  EXPECT_EQ(stateText(), u"ready"_s);
  EXPECT_EQ(audio->systemAudioQuestions, 1);
  EXPECT_EQ(controller->session(), nullptr);
  EXPECT_EQ(test::PanelView(*controller->panel()).statusLabel->text(),
            u"Failed to start recording: Screen recording permission required for system audio"_s);

  audio->systemAudioAllowed = true;
  controller->startRecording();
  ASSERT_TRUE(waitFor<state::Recording>());
  EXPECT_EQ(audio->systemAudioQuestions, 2);
}

// What the recorder warns of is said in the panel and a notification; the
// call audio coming back is told the same ways, once.
TEST_F(Recording, WarningsAndTheCallAudioComingBackAreToldInThePanelAndANotification) {
  timing().audioReconnectInterval = 50ms;
  record();
  const QLabel* note = test::PanelView(*controller->panel()).statusLabel;
  audio->systemStartError = SystemAudioError{PlatformError{u"No such entity"_s}};
  audio->system->loseStream(SystemAudioError{PlatformError{u"gone"_s}});
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording Warning"_s); }));
  EXPECT_EQ(notifications.received().last().body, u"System audio lost — recording microphone only."_s);
  EXPECT_EQ(note->text(), u"System audio lost — recording microphone only."_s);
  EXPECT_EQ(stateText(), u"recording"_s);

  audio->systemStartError.reset();
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording"_s); }));
  EXPECT_EQ(notifications.received().last().body, u"System audio is back."_s);
  EXPECT_NE(notifications.received().last().icon, u"dialog-warning"_s) << "good news, not a problem";
  EXPECT_EQ(note->text(), u"System audio is back."_s);
  test::spinEventLoop(200ms);
  EXPECT_EQ(notificationTitles().count(u"Recording"_s), 1);
}

// Nothing the user recorded is forgotten: a failed upload stays waiting through
// New Recording and a restart, and goes up later with its own details.
TEST_F(Recording, AFailedUploadWaitsThroughARestartAndGoesUpLaterWithItsOwnDetails) {
  upload = CannedResponse(500, "oops");
  record();
  const QString file = std::get<state::Recording>(controller->state()).filePath;
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Failed>());
  test::PanelView(*controller->panel()).newRecordingButton->click();
  ASSERT_EQ(stateText(), u"ready"_s);
  EXPECT_EQ(controller->waitingRecordings().size(), 1);
  EXPECT_TRUE(test::PanelView(*controller->panel()).waitingRow.row->isVisibleTo(controller->panel()));

  controller.reset();  // quit, and start again
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  auto* control = new ControlService(*controller);  // what `velto --status` and `--upload-waiting` ask
  EXPECT_EQ(control->waitingRecordings(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recordings Not Uploaded"_s); }));
  EXPECT_EQ(notifications.received().last().body, u"1 recording not uploaded — open Velto to upload it."_s);

  upload = CannedResponse(201, "{}");
  test::PanelView(*controller->panel()).titleField->setText(u"typed since"_s);
  test::PanelView(*controller->panel()).speakersField->setText(u"Zoe"_s);
  EXPECT_EQ(control->uploadWaiting(), 1);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  const QByteArray body = requestsTo("/meetings/upload").last().body;
  EXPECT_TRUE(body.contains("name=\"title\"\r\n\r\nWeekly sync\r\n")) << body.toStdString();
  EXPECT_TRUE(body.contains("name=\"speaker_names\"\r\n\r\nAnn, Bob\r\n"));
  EXPECT_TRUE(body.contains("name=\"team_id\"\r\n\r\nt1\r\n"));
  EXPECT_EQ(control->waitingRecordings(), 0);
  EXPECT_FALSE(QFile::exists(file)) << "uploaded, and not kept";
  EXPECT_FALSE(QFile::exists(RecordingStore::recordPath(file)));
  EXPECT_EQ(control->uploadWaiting(), 0) << "nothing left";
}

TEST_F(Recording, AfterAnUnlinkedAnswerARelinkUploadsTheRecordingByItself) {
  ASSERT_NO_FATAL_FAILURE(recordAnUploadThatFails(CannedResponse(401, "unknown key")));
  upload = CannedResponse(201, "{}");
  setPollAnswers({CannedResponse(200, json({{u"status"_s, u"linked"_s}, {u"license_key"_s, u"new-key"_s},
                                            {u"email"_s, u"ann@example.com"_s}, {u"server"_s, server.baseUrl()}}))});
  test::PanelView(*controller->panel()).relinkButton->click();
  ASSERT_TRUE(waitFor<state::LinkSuccess>());
  ASSERT_TRUE(waitFor<state::UploadSuccess>()) << stateText().toStdString();
  const QList<RecordedRequest> uploads = requestsTo("/meetings/upload");
  ASSERT_EQ(uploads.size(), 2);
  EXPECT_TRUE(uploads.last().body.contains("\r\n\r\nWeekly sync\r\n"));
  EXPECT_TRUE(std::ranges::any_of(uploads.last().headers, [](const auto& header) { return header.second.contains("new-key"); }))
      << "with the new key";
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(controller->waitingRecordings().isEmpty());
}

TEST_F(Recording, QuitWhileRecordingAsksAndDoesWhatTheAnswerSays) {
  struct Case {
    QuitChoice answer;
    int uploads;
    int quits;
    bool stillRecording;
    int waitingAfterwards;
  };
  const Case cases[] = {
      {QuitChoice::keepRecording, 0, 0, true, 0},
      {QuitChoice::keepForLater, 0, 1, false, 1},
      {QuitChoice::stopAndUpload, 1, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.answer));
    quits = quitQuestions = 0;
    if (!std::holds_alternative<state::Recording>(controller->state())) record();
    const auto uploadsBefore = requestsTo("/meetings/upload").size();
    quitAnswer = c.answer;
    test::PanelView(*controller->panel()).quitButton->click();
    EXPECT_EQ(quitQuestions, 1);
    ASSERT_TRUE(test::waitUntil([&] { return quits == c.quits; }));
    test::spinEventLoop(100ms);
    EXPECT_EQ(quits, c.quits) << "once";
    EXPECT_EQ(requestsTo("/meetings/upload").size() - uploadsBefore, c.uploads);
    EXPECT_EQ(std::holds_alternative<state::Recording>(controller->state()), c.stillRecording);
    if (!c.stillRecording) {
      // What the next start would offer.
      controller.reset();
      start();
      ASSERT_TRUE(waitFor<state::Ready>());
      EXPECT_EQ(controller->waitingRecordings().size(), c.waitingAfterwards);
      controller->discardWaiting();
      ASSERT_TRUE(controller->waitingRecordings().isEmpty());
    }
  }
}

// The tray menu calls what the panel's buttons call. The offscreen platform
// has no tray: the panel is the program's window and stays up throughout, and
// closing it is quitting (asked first while recording).
TEST_F(Recording, TheTrayMenuDrivesTheProgramAndTheWindowStaysUp) {
  TrayMenu& menu = *controller->trayItem()->menu();
  StatusPanel& panel = *controller->panel();
  const test::PanelView ui(panel);
  ASSERT_FALSE(controller->trayItem()->hasSystemTray());
  ASSERT_TRUE(panel.isVisible());

  menu.startStopAction->trigger();
  ASSERT_TRUE(waitFor<state::Recording>()) << stateText().toStdString();
  speak();
  EXPECT_EQ(menu.startStopAction->text(), u"Stop && Upload"_s);
  EXPECT_TRUE(panel.isVisible()) << "no tray: the window is all there is of the program";

  quitAnswer = QuitChoice::keepRecording;
  EXPECT_FALSE(panel.close());
  EXPECT_EQ(quitQuestions, 1) << "closing the window while recording asks as Quit does";
  EXPECT_TRUE(panel.isVisible());

  menu.startStopAction->trigger();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(panel.isVisible()) << "still there after the upload";
  EXPECT_EQ(requestsTo("/meetings/upload").size(), 1);

  openedUrls.clear();
  menu.openMeetingsPageAction->trigger();
  menu.openRecordingsFolderAction->trigger();
  ASSERT_EQ(openedUrls.size(), 2);
  EXPECT_EQ(openedUrls[0], QUrl(controller->config()->server));
  EXPECT_TRUE(openedUrls[1].isLocalFile());
  EXPECT_TRUE(QFileInfo(openedUrls[1].toLocalFile()).isDir()) << "made when missing, so there is something to open";

  menu.quitAction->trigger();
  EXPECT_EQ(quits, 1);
}

// Calls in other applications, as the audio server lists their streams,
// with the waits shortened.
class Calls : public Recording {
 protected:
  void SetUp() override {
    timing().callMinimum = 100ms;
    timing().callEndGrace = 200ms;
    timing().callEndCountdown = 300ms;
    timing().forgottenCountdown = 300ms;
    timing().countdownTick = 50ms;
    Recording::SetUp();
    test::PanelView(*controller->panel()).titleField->setModified(false);  // the default title
  }
  void restart() {
    controller.reset();
    start();
    ASSERT_TRUE(waitFor<state::Ready>());
    test::PanelView(*controller->panel()).titleField->setModified(false);
  }
  static RecordingStream stream(const QString& application) { return {application, {}}; }
  QString autoStopText() const {
    const auto* label = controller->panel()->findChild<QLabel*>(u"autoStopLabel"_s);
    return label && label->isVisibleTo(controller->panel()) ? label->text() : QString();
  }
  QString offerText() const {
    const auto* question = controller->panel()->findChild<InlineQuestion*>(u"callOffer"_s);
    return question && question->isVisibleTo(controller->panel()) ? question->questionLabel->text() : QString();
  }
  InlineQuestion* offer() const { return controller->panel()->findChild<InlineQuestion*>(u"callOffer"_s); }
};

// A call is offered once, in the panel and a notification; Record records it
// under a title that names it; its end stops the recording after a
// countdown, and the meeting goes up.
TEST_F(Calls, ACallIsOfferedRecordedAndStoppedWhenItEnds) {
  audio->listStreams(QList{stream(u"Zoom"_s)});
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Call detected"_s); }));
  const auto offered = notification(u"Call detected"_s);
  EXPECT_EQ(offered->body, u"Zoom is using the microphone. Record this meeting?"_s);
  EXPECT_EQ(offered->actions, (QStringList{u"default"_s, QString(), u"record"_s, u"Record"_s, u"not-now"_s, u"Not now"_s}));
  EXPECT_EQ(offerText(), u"Zoom is using the microphone. Record this meeting?"_s);
  ASSERT_TRUE(std::ranges::equal(controller->calls(), QStringList{u"Zoom"_s}));

  notifications.invokeAction(offered->id, u"record"_s);
  ASSERT_TRUE(waitFor<state::Recording>());
  EXPECT_TRUE(controller->panel()->details().title.endsWith(u" · Zoom"_s)) << controller->panel()->details().title.toStdString();
  EXPECT_EQ(offerText(), QString());
  speak();

  audio->listStreams(QList<RecordingStream>{});  // the call ends
  ASSERT_TRUE(test::waitUntil([&] { return autoStopText().startsWith(u"The call ended. Stopping in "_s); }))
      << autoStopText().toStdString();
  ASSERT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording Will Stop"_s); }));
  EXPECT_EQ(notification(u"Recording Will Stop"_s)->actions.mid(2), (QStringList{u"keep-recording"_s, u"Keep Recording"_s}));
  ASSERT_TRUE(waitFor<state::UploadSuccess>()) << stateText().toStdString();
  EXPECT_TRUE(requestsTo("/meetings/upload").last().body.contains(" · Zoom\r\n"));
  EXPECT_EQ(notificationTitles().count(u"Call detected"_s), 1) << "one offer per call";
}

// What the user chose, and what a call is not.
TEST_F(Calls, OffersFollowTheSettingAndTheUsersAnswer) {
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* state;
    int offers;
  };
  const Case cases[] = {
      {"a stream gone within the minimum never offers",
       [this] {
         audio->listStreams(QList{stream(u"Zoom"_s)});
         audio->listStreams(QList<RecordingStream>{});
       },
       "ready", 0},
      {"Not now silences that call, until it begins again",
       [this] {
         audio->listStreams(QList{stream(u"Zoom"_s)});
         ASSERT_TRUE(test::waitUntil([&] { return offer()->isAsking(); }));
         offer()->withdrawButton->click();
         audio->listStreams(QList{stream(u"Zoom"_s), stream(u"Teams"_s)});
         test::spinEventLoop(300ms);
         EXPECT_FALSE(offer()->isAsking()) << "nor a second application while the first is on";
         audio->listStreams(QList<RecordingStream>{});
         audio->listStreams(QList{stream(u"Zoom"_s)});
       },
       "ready", 2},
      {"Do nothing",
       [this] {
         ASSERT_TRUE(loader.saveConfigValue(u"call_detection"_s, u"off"_s));
         restart();
         audio->listStreams(QList{stream(u"Zoom"_s)});
       },
       "ready", 0},
      {"Record automatically, and say so",
       [this] {
         ASSERT_TRUE(loader.saveConfigValue(u"call_detection"_s, u"record"_s));
         restart();
         audio->listStreams(QList{stream(u"Zoom"_s)});
         ASSERT_TRUE(waitFor<state::Recording>());
         EXPECT_TRUE(test::waitUntil([&] { return notificationTitles().contains(u"Recording Zoom's call"_s); }))
             << "the notification travels over the bus after the state shows";
         controller->cancelRecording();
       },
       "ready", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = notificationTitles().count(u"Call detected"_s);
    c.act();
    test::spinEventLoop(300ms);
    EXPECT_EQ(stateText(), QString::fromLatin1(c.state));
    EXPECT_EQ(notificationTitles().count(u"Call detected"_s) - before, c.offers);
    audio->listStreams(QList<RecordingStream>{});
    writeConfig();
    restart();
  }
}

// The countdown to a stop always lets the user go on: Keep Recording, or the
// call beginning again; a recording nobody stopped in which nothing is heard
// stops itself after its own countdown.
TEST_F(Calls, EveryStopByItselfCanBeStoppedAndAForgottenRecordingEnds) {
  controller->startRecording();
  ASSERT_TRUE(waitFor<state::Recording>());
  speak();
  audio->listStreams(QList{stream(u"Zoom"_s)});
  test::spinEventLoop(200ms);
  audio->listStreams(QList<RecordingStream>{});
  ASSERT_TRUE(test::waitUntil([&] { return !autoStopText().isEmpty(); }));
  controller->panel()->findChild<QPushButton*>(u"keepRecordingButton"_s)->click();
  EXPECT_EQ(autoStopText(), QString());
  test::spinEventLoop(500ms);
  EXPECT_EQ(stateText(), u"recording"_s) << "kept";

  audio->listStreams(QList{stream(u"Zoom"_s)});
  test::spinEventLoop(200ms);
  audio->listStreams(QList<RecordingStream>{});
  ASSERT_TRUE(test::waitUntil([&] { return !autoStopText().isEmpty(); }));
  audio->listStreams(QList{stream(u"Zoom"_s)});  // back within the countdown
  ASSERT_TRUE(test::waitUntil([&] { return autoStopText().isEmpty(); }));
  test::spinEventLoop(500ms);
  EXPECT_EQ(stateText(), u"recording"_s) << "the call came back";

  timing().silenceLimit = 200ms;  // and nothing more is heard
  const std::vector<float> silence(2 * 4800, 0.0f);
  ASSERT_TRUE(test::waitUntil([&] {
    audio->microphone->deliver(MicBuffer{silence.data(), 4800});
    return autoStopText().startsWith(u"Nothing heard for "_s);
  })) << autoStopText().toStdString();
  ASSERT_TRUE(waitFor<state::UploadSuccess>()) << stateText().toStdString();
}

// Settings… opens the settings window. Its changes are written to
// config.toml at once (the rest of the file as it was) and hold from the next
// recording and upload on, without a restart; Unlink asks first, then links
// afresh; what can't be opened is said in the window.
TEST_F(Recording, SettingsChangeWithoutARestart) {
  StatusPanel& panel = *controller->panel();
  const test::PanelView ui(panel);
  ui.settingsButton->click();
  SettingsWindow* window = controller->settingsWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->accountLabel->text(), u"ann@example.com · "_s + server.baseUrl());
  EXPECT_FALSE(window->keepRecordingsCheck->isChecked());
  EXPECT_EQ(window->recordingsFolderLabel->text(), dir.filePath(u"rec"_s));

  window->keepRecordingsCheck->click();
  const QString newFolder = dir.filePath(u"Meetings"_s);
  window->chooseFolder = [&](const QString& current) {
    EXPECT_EQ(current, dir.filePath(u"rec"_s));
    return newFolder;
  };
  window->changeFolderButton->click();
  EXPECT_FALSE(window->errorLabel->isVisibleTo(window)) << window->errorLabel->text().toStdString();
  EXPECT_EQ(window->recordingsFolderLabel->text(), newFolder);
  const QByteArray file = test::readFile(loader.configFilePath());
  EXPECT_TRUE(file.startsWith("license_key = \"k1\"\nemail = \"ann@example.com\"\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("keep_recordings = \"true\"\n")) << file.toStdString();
  EXPECT_TRUE(file.contains("recordings_dir = \"" + newFolder.toUtf8() + "\"\n")) << file.toStdString();

  EXPECT_TRUE(window->echoCancellationCheck->isChecked()) << "on unless turned off";
  window->echoCancellationCheck->click();
  window->noiseSuppressionCheck->click();
  EXPECT_TRUE(test::readFile(loader.configFilePath()).contains("echo_cancellation = \"false\"\nnoise_suppression = \"true\"\n"));

  record();
  EXPECT_TRUE(controller->session()->filePath()->startsWith(newFolder + u"/"_s)) << "the next recording, in the new folder";
  EXPECT_EQ(audio->cleaningAsked, (MicrophoneCleaner::Settings{false, true})) << "and cleaned as just set";
  const QString recording = *controller->session()->filePath();
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_TRUE(QFile::exists(recording)) << "kept after its upload, as just set";
  ASSERT_TRUE(waitFor<state::Ready>());

  openSucceeds = false;
  window->openConfigButton->click();
  EXPECT_TRUE(window->errorLabel->isVisibleTo(window));
  EXPECT_EQ(window->errorLabel->text(), u"Couldn't open the configuration file: "_s + loader.configFilePath());

  window->unlinkButton->click();
  ASSERT_TRUE(window->unlinkQuestion->isAsking());
  EXPECT_TRUE(std::holds_alternative<state::Ready>(controller->state())) << "nothing happens before the answer";
  window->unlinkQuestion->confirmButton->click();
  ASSERT_TRUE(waitFor<state::Linking>()) << stateText().toStdString();
  EXPECT_EQ(window->accountLabel->text(), u"Not linked"_s);
  EXPECT_FALSE(window->keepRecordingsCheck->isEnabled()) << "nothing to write it to";
  EXPECT_FALSE(QFile::exists(loader.configFilePath()));
}

// A new recordings folder offers to take along what waits in the old one;
// what is left behind still waits, and everything goes up with its details.
TEST_F(Recording, ANewRecordingsFolderOffersToMoveWhatWaits) {
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(recordAnUploadThatFails(CannedResponse(400, "bad")));
    test::PanelView(*controller->panel()).newRecordingButton->click();
  }
  ASSERT_EQ(controller->waitingRecordings().size(), 2);
  controller->openSettings();
  SettingsWindow* window = controller->settingsWindow();
  const auto chooseFolder = [&](const QString& name) {
    window->chooseFolder = [&](const QString&) { return dir.filePath(name); };
    window->changeFolderButton->click();
  };
  const auto recordingsIn = [&](const QString& name) {
    return QDir(dir.filePath(name)).entryList({u"velto-*"_s}, QDir::Files).size();
  };

  chooseFolder(u"Moved"_s);
  ASSERT_TRUE(window->moveQuestion->isAsking());
  EXPECT_EQ(window->moveQuestion->questionLabel->text(), u"Move 2 waiting recordings to the new folder?"_s);
  window->moveQuestion->confirmButton->click();
  EXPECT_EQ(recordingsIn(u"Moved"_s), 4) << "each file with its record";
  EXPECT_EQ(recordingsIn(u"rec"_s), 0);
  ASSERT_EQ(controller->waitingRecordings().size(), 2);

  chooseFolder(u"Later"_s);
  ASSERT_TRUE(window->moveQuestion->isAsking());
  window->moveQuestion->withdrawButton->click();
  EXPECT_EQ(recordingsIn(u"Moved"_s), 4);

  controller.reset();  // and a restart: they wait where they are
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_EQ(controller->waitingRecordings().size(), 2);
  upload = CannedResponse(201, "{}");
  EXPECT_EQ(controller->uploadWaiting(), 2);
  ASSERT_TRUE(test::waitUntil([&] { return controller->waitingRecordings().isEmpty() && recordingsIn(u"Moved"_s) == 0; }))
      << controller->waitingRecordings().size() << " " << QDir(dir.filePath(u"Moved"_s)).entryList(QDir::Files).join(u' ').toStdString();
  const QList<RecordedRequest> uploads = requestsTo("/meetings/upload");
  ASSERT_EQ(uploads.size(), 4);
  EXPECT_TRUE(uploads[2].body.contains("\r\n\r\nWeekly sync\r\n")) << "the first meeting, with its own title";
  EXPECT_TRUE(uploads[3].body.contains("\r\n\r\nMeeting ")) << "the second, with the title New Recording gave it";
}

// What a crash leaves: a recording whose record says it was still being
// recorded is offered once it holds audio; an empty one is deleted. Reading
// them back runs beside ready (it loads FFmpeg and opens each file), and the
// start-up notification waits for it.
TEST_F(Coordinator, RecordingsLeftByACrashAreOfferedAtStartAndGoUpFromTheNotification) {
  writeConfig();
  const QString folder = dir.filePath(u"rec"_s);
  QDir().mkpath(folder);
  {
    auto writer = AacFileWriter::create(folder + u"/velto-crashed.m4a"_s);
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE((*writer)->write(std::vector<float>(24000, 0.1f)));
  }
  test::writeFile(folder + u"/velto-crashed.toml"_s, "format = \"1\"\nstatus = \"recording\"\ntitle = \"Standup\"\n"
                                                     "speakers = \"Ann\"\nstarted_at = \"2025-12-06T05:46:40.000Z\"\n");
  (void)AacFileWriter::create(folder + u"/velto-empty.m4a"_s);
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_TRUE(test::waitUntil([&] { return controller->waitingRecordings().size() == 1; }));
  EXPECT_EQ(controller->waitingRecordings()[0].title, u"Standup"_s);
  ASSERT_TRUE(test::waitUntil([&] { return !QFile::exists(folder + u"/velto-empty.m4a"_s); }));
  EXPECT_EQ(test::PanelView(*controller->panel()).waitingRow.waitingLabel->text(), u"1 recording not uploaded"_s);

  const auto told = notification(u"Recordings Not Uploaded"_s);
  ASSERT_TRUE(told);
  EXPECT_TRUE(told->body.startsWith(u"1 recording not uploaded"_s)) << told->body.toStdString();
  EXPECT_EQ(told->actions, (QStringList{u"default"_s, QString(), u"upload"_s, u"Upload"_s}));
  notifications.invokeAction(told->id, u"upload"_s);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_TRUE(requestsTo("/meetings/upload").last().body.contains("name=\"title\"\r\n\r\nStandup\r\n"));
}

// A slow or stuck service never holds the next meeting hostage: Cancel Upload
// brings the form back, and the recording waits for a later upload.
TEST_F(Recording, CancelUploadBringsTheFormBackAndTheRecordingWaits) {
  upload = CannedResponse(201, "{}", {}, 5s);
  record();
  const QString file = std::get<state::Recording>(controller->state()).filePath;
  controller->stopRecording();
  ASSERT_TRUE(test::waitUntil([&] { return !requestsTo("/meetings/upload").isEmpty(); }));
  StatusPanel& panel = *controller->panel();
  const test::PanelView ui(panel);
  ASSERT_TRUE(ui.cancelUploadButton->isVisibleTo(&panel));
  ui.cancelUploadButton->click();
  EXPECT_EQ(stateText(), u"ready"_s);
  EXPECT_TRUE(ui.actionButton->isEnabled());
  EXPECT_EQ(controller->waitingRecordings().size(), 1);
  EXPECT_TRUE(QFile::exists(file));
  test::spinEventLoop(200ms);
  EXPECT_EQ(stateText(), u"ready"_s) << "nothing of the aborted upload comes back";

  upload = CannedResponse(201, "{}");
  EXPECT_EQ(controller->uploadWaiting(), 1);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_FALSE(QFile::exists(file));
}

// The service may be slow to answer at start: the form is ready at once, a
// recording can start, and the defaults arrive without touching it.
TEST_F(Coordinator, RecordingStartsWhileTheStartUpFetchesStall) {
  writeConfig();
  orgSettingsDelay = 1500ms;
  test::LogCapture log;
  start();
  ASSERT_TRUE(waitFor<state::Ready>(1s));
  EXPECT_TRUE(teamsShown() == 0) << "the fetches are still out";
  controller->startRecording();
  ASSERT_TRUE(waitFor<state::Recording>(1s));
  speak();
  test::spinEventLoop(2000ms);  // the answers arrive during the recording
  EXPECT_FALSE(log.contains(QtInfoMsg, tray, u"Org settings: visibility=team confidentiality=confidential teams=2"_s))
      << "not applied in the middle of a recording";
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Ready>());
  EXPECT_TRUE(log.contains(QtInfoMsg, tray, u"Org settings: visibility=team confidentiality=confidential teams=2"_s));
  EXPECT_EQ(teamsShown(), 2);
}

// Organisation settings that failed to load are asked for again, on the same
// growing schedule, and arrive without a restart.
TEST_F(Coordinator, OrganisationSettingsThatFailedToLoadAreFetchedAgain) {
  writeConfig();
  timing().unreachableRetryFirst = 100ms;
  orgSettingsDown = true;
  test::LogCapture log;
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/org/settings").size() >= 2; }, 2s)) << "asked again by itself";
  EXPECT_EQ(test::PanelView(*controller->panel()).confidentialityMenu->currentText(), u"Internal"_s) << "the built-in default meanwhile";
  {
    QMutexLocker lock(&serviceMutex);
    orgSettingsDown = false;
  }
  ASSERT_TRUE(test::waitUntil([&] { return test::PanelView(*controller->panel()).confidentialityMenu->currentText() == u"Confidential"_s; }, 3s));
  const auto asked = requestsTo("/org/settings").size();
  test::spinEventLoop(500ms);
  EXPECT_EQ(requestsTo("/org/settings").size(), asked) << "loaded: not asked again";
}

// After a failure the form is editable: Retry Upload sends what it shows, so
// a title corrected after the failure reaches the service.
TEST_F(Recording, RetrySendsWhatTheFormShows) {
  ASSERT_NO_FATAL_FAILURE(recordAnUploadThatFails(CannedResponse(500, "oops")));
  StatusPanel& panel = *controller->panel();
  const test::PanelView ui(panel);
  EXPECT_EQ(ui.titleField->text(), u"Weekly sync"_s);
  ASSERT_TRUE(ui.titleField->isEnabled());
  ui.titleField->setText(u"Weekly sync (corrected)"_s);
  ui.speakersField->setText(u"Ann, Bob, Cy"_s);
  ui.confidentialityMenu->setCurrentIndex(*menuIndexOf(confidentialityChoices, u"restricted"_s));
  upload = CannedResponse(201, "{}");
  ui.retryButton->click();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  const QByteArray body = requestsTo("/meetings/upload").last().body;
  EXPECT_TRUE(body.contains("name=\"title\"\r\n\r\nWeekly sync (corrected)\r\n")) << body.toStdString();
  EXPECT_TRUE(body.contains("name=\"speaker_names\"\r\n\r\nAnn, Bob, Cy\r\n"));
  EXPECT_TRUE(body.contains("name=\"confidentiality\"\r\n\r\nrestricted\r\n"));
  EXPECT_TRUE(body.contains("name=\"visibility\"\r\n\r\npersonal\r\n")) << "restricted is personal";
  EXPECT_EQ(std::get<state::UploadSuccess>(controller->state()).title, u"Weekly sync (corrected)"_s);
}

// The failed upload's notification retries it; a click on any notification,
// and Show on the completed upload's, shows the panel.
TEST_F(Recording, NotificationActionsRetryTheUploadAndShowThePanel) {
  timing().uploadSuccessPause = 1h;  // the panel stays until Show has been seen
  upload = CannedResponse(500, "oops");
  record();
  controller->panel()->closePanel();  // the user is elsewhere: told by a notification
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Failed>());
  const auto failed = notification(u"Upload failed"_s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->actions, (QStringList{u"default"_s, QString(), u"retry"_s, u"Retry"_s}));
  EXPECT_TRUE(clickShowsThePanel(failed->id, u"default"_s));

  upload = CannedResponse(201, "{}");
  notifications.invokeAction(failed->id, u"retry"_s);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_EQ(requestsTo("/meetings/upload").size(), 2);
  EXPECT_TRUE(requestsTo("/meetings/upload").last().body.contains("\r\n\r\nWeekly sync\r\n"));

  const auto complete = notification(u"Upload complete"_s);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->actions, (QStringList{u"default"_s, QString(), u"show"_s, u"Show"_s}));
  EXPECT_TRUE(clickShowsThePanel(complete->id, u"show"_s));
}

TEST_F(Recording, ToggleFromTheBusSaysWhatItDid) {
  auto* control = new ControlService(*controller);
  // A key held down: toggles while a start or a stop is under way change nothing.
  audio->holdSystemStart = true;
  std::optional<QString> started;
  control->toggleRecording([&](const QVariant& value) { started = value.toString(); });
  ASSERT_TRUE(test::waitUntil([&] { return bool(audio->heldSystemStart); }));
  EXPECT_EQ(toggle(*control), u"busy"_s);
  audio->holdSystemStart = false;
  audio->heldSystemStart({});
  ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(*started, u"started recording"_s);
  ASSERT_TRUE(waitFor<state::Recording>());
  speak();
  upload = CannedResponse(201, "{}", {}, 500ms);  // slow, so the upload is still running below
  std::optional<QString> stopped;
  control->toggleRecording([&](const QVariant& value) { stopped = value.toString(); });
  ASSERT_TRUE(test::waitUntil([&] { return controller->recordingStartsOrStops(); }));
  EXPECT_EQ(toggle(*control), u"busy"_s) << "the file is still being completed";
  ASSERT_TRUE(test::waitUntil([&] { return stopped.has_value(); }));
  EXPECT_EQ(*stopped, u"stopped recording, uploading"_s) << "told once the file went to the upload";
  ASSERT_TRUE(waitFor<state::Uploading>());
  EXPECT_EQ(toggle(*control), u"nothing to do: uploading"_s);
  ASSERT_TRUE(waitFor<state::Ready>());

  EXPECT_EQ(toggle(*control), u"started recording"_s);
  EXPECT_EQ(toggle(*control), u"stopped recording: nothing was recorded"_s) << "a moment later: nothing to upload";
  EXPECT_EQ(stateText(), u"ready"_s);

  audio->micStartError = PlatformError{u"no microphone here"_s};
  audio->micStarts = 0;  // a first start, not a restart
  EXPECT_EQ(toggle(*control), u"could not start recording: no microphone here"_s) << "told once the start failed";
  EXPECT_EQ(stateText(), u"ready"_s);
}

// Pause and resume from the panel, the tray menu and the bus show the same
// way everywhere; each answer on the bus says what happened.
TEST_F(Recording, APauseFromAnywhereShowsEverywhereAndIsAnsweredTruly) {
  auto* control = new ControlService(*controller);
  const auto ask = [&](void (ControlService::*method)(const controlBus::Answer&)) {
    std::optional<QString> said;
    (control->*method)([&](const QVariant& value) { said = value.toString(); });
    return said.value_or(u"<no answer>"_s);
  };
  EXPECT_EQ(ask(&ControlService::pauseRecording), u"nothing to do: ready"_s);
  record();
  const test::PanelView ui(*controller->panel());
  const TrayMenu& menu = *controller->trayItem()->menu();
  struct Case {
    const char* name;
    std::function<void()> act;
    bool paused;
  };
  const Case cases[] = {
      {"the bus pauses", [&] { EXPECT_EQ(ask(&ControlService::pauseRecording), u"paused"_s); }, true},
      {"a second pause does nothing",
       [&] { EXPECT_EQ(ask(&ControlService::pauseRecording), u"nothing to do: already paused"_s); }, true},
      {"the bus resumes", [&] { EXPECT_EQ(ask(&ControlService::resumeRecording), u"resumed"_s); }, false},
      {"a second resume does nothing",
       [&] { EXPECT_EQ(ask(&ControlService::resumeRecording), u"nothing to do: not paused"_s); }, false},
      {"the panel's Pause", [&] { ui.pauseButton->click(); }, true},
      {"the menu's Resume", [&] { menu.pauseAction->trigger(); }, false},
      {"the menu's Pause", [&] { menu.pauseAction->trigger(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    ASSERT_TRUE(test::waitUntil([&] { return controller->isPaused() == c.paused; }));
    EXPECT_EQ(control->status(), c.paused ? u"recording: paused"_s : u"recording"_s);
    EXPECT_EQ(controller->trayItem()->toolTip().startsWith(u"Velto — Paused "_s), c.paused)
        << controller->trayItem()->toolTip().toStdString();
    EXPECT_EQ(ui.pauseButton->text(), c.paused ? u"Resume"_s : u"Pause"_s);
    EXPECT_EQ(menu.pauseAction->text(), c.paused ? u"Resume"_s : u"Pause"_s);
    EXPECT_EQ(ui.pausedLabel->isVisibleTo(controller->panel()), c.paused);
  }
  // Stop & Upload while paused uploads what was recorded before the pause.
  EXPECT_EQ(toggle(*control), u"stopped recording, uploading"_s);
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  EXPECT_EQ(ask(&ControlService::resumeRecording), u"nothing to do: uploadSuccess"_s);
}

// A pause nobody ended asks once, after an hour, whether to stop; the answer
// in the panel stops and uploads.
TEST_F(Recording, APauseOfAnHourAsksOnceWhetherToStop) {
  timing().longPause = 300ms;
  record();
  const test::PanelView ui(*controller->panel());
  controller->pauseRecording();
  const auto asked = notification(u"Still Paused"_s);
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->body, u"Velto has been paused for an hour. Stop and upload the recording?"_s);
  EXPECT_EQ(asked->actions.mid(2), (QStringList{u"stop-upload"_s, u"Stop & Upload"_s, u"keep-paused"_s, u"Keep Paused"_s}));
  EXPECT_TRUE(ui.longPauseQuestion->isAsking());
  test::spinEventLoop(700ms);
  EXPECT_EQ(notificationTitles().count(u"Still Paused"_s), 1) << "asked once";
  EXPECT_TRUE(controller->isPaused()) << "never stopped without the user";
  controller->resumeRecording();
  EXPECT_FALSE(ui.longPauseQuestion->isAsking()) << "resumed: the question is gone";
  controller->pauseRecording();
  ASSERT_TRUE(test::waitUntil([&] { return ui.longPauseQuestion->isAsking(); })) << "a new pause asks anew";
  ui.longPauseQuestion->confirmButton->click();
  ASSERT_TRUE(waitFor<state::UploadSuccess>()) << stateText().toStdString();
}

// After a failed upload the next meeting starts from the tray menu, the
// shortcut or `velto --toggle`, with a title of its own; the failed
// recording waits and goes up by itself later.
TEST_F(Recording, AFailedUploadNeverBlocksTheNextMeeting) {
  upload = CannedResponse(500, "oops");
  record();
  const QString failedFile = std::get<state::Recording>(controller->state()).filePath;
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Failed>());
  ASSERT_EQ(controller->waitingRecordings().size(), 1);
  const TrayMenu& menu = *controller->trayItem()->menu();
  EXPECT_TRUE(menu.startStopAction->isEnabled());
  EXPECT_TRUE(menu.retryUploadAction->isVisible());

  auto* control = new ControlService(*controller);
  EXPECT_EQ(toggle(*control), u"started recording"_s);
  ASSERT_TRUE(waitFor<state::Recording>());
  EXPECT_NE(std::get<state::Recording>(controller->state()).filePath, failedFile);
  EXPECT_TRUE(controller->panel()->details().title.startsWith(u"Meeting "_s)) << "not the failed meeting's title";
  speak();
  upload = CannedResponse(201, "{}");
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::UploadSuccess>());
  ASSERT_EQ(requestsTo("/meetings/upload").size(), 2);
  EXPECT_FALSE(requestsTo("/meetings/upload").last().body.contains("\r\n\r\nWeekly sync\r\n"));
  ASSERT_EQ(controller->waitingRecordings().size(), 1) << "the failed one still waits";
  EXPECT_EQ(controller->waitingRecordings().first().filePath, failedFile);
}

// The service had trouble at the end of the meeting: the panel says when it
// is tried again, and the recording goes up by itself, once.
// A title the user did not touch is the time the recording starts, not the
// time the form appeared; one the user typed is kept.
TEST_F(Recording, AnUntouchedDefaultTitleIsTakenAtTheStart) {
  const test::PanelView ui(*controller->panel());
  ui.titleField->setText(u"Meeting 2000-01-01 00:00"_s);  // shown long ago, not edited
  ui.titleField->setModified(false);
  const QString before = defaultTitle(QDateTime::currentDateTime());
  record();
  const QString title = controller->panel()->details().title;
  EXPECT_TRUE(title == before || title == defaultTitle(QDateTime::currentDateTime())) << title.toStdString();
  controller->cancelRecording();
  ASSERT_TRUE(waitFor<state::Ready>());
  ui.titleField->setText(u"Board review"_s);
  ui.titleField->setModified(true);
  record();
  EXPECT_EQ(controller->panel()->details().title, u"Board review"_s);
}

TEST_F(Recording, AnUploadTheServiceCouldNotTakeGoesUpByItselfLater) {
  timing().uploadRetries = {300ms, 300ms, 300ms, 300ms, 300ms};
  upload = CannedResponse(503, "busy");
  record();
  controller->panel()->closePanel();  // the user is elsewhere: told by a notification
  controller->stopRecording();
  ASSERT_TRUE(waitFor<state::Failed>());
  EXPECT_EQ(std::get<state::Failed>(controller->state()).message, u"Server error 503: busy. Trying again in 1 s."_s);
  EXPECT_EQ(test::PanelView(*controller->panel()).retryButton->text(), u"Retry Now"_s);
  const auto told = notification(u"Upload failed"_s);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->body, u"The recording is kept and will be uploaded when the service can be reached."_s);
  EXPECT_EQ(told->icon, u"dialog-warning"_s) << "a failure does not look like a success";
  ASSERT_TRUE(test::waitUntil([&] { return requestsTo("/meetings/upload").size() >= 3; }))
      << "tried again, twice, still refused";
  EXPECT_EQ(notificationTitles().count(u"Upload failed"_s), 1) << "told once, not at every try";

  const auto refused = requestsTo("/meetings/upload").size();
  upload = CannedResponse(201, "{}");
  ASSERT_TRUE(waitFor<state::UploadSuccess>(5s)) << "no click needed";
  test::spinEventLoop(700ms);
  EXPECT_EQ(requestsTo("/meetings/upload").size(), refused + 1) << "up once, and nothing after";
  EXPECT_TRUE(controller->waitingRecordings().isEmpty());
}

// A failure the program cannot mend is told once, with where to retry on
// this desktop; with the panel open in front the panel alone says it.
TEST_F(Recording, AFailedUploadIsNotifiedOnlyWhenThePanelIsClosed) {
  upload = CannedResponse(400, "bad request");
  for (const bool panelOpen : {true, false}) {
    if (panelOpen) {
      controller->panel()->showAsWindow();
      ASSERT_TRUE(test::waitUntil([&] { return controller->panel()->isActiveWindow(); }));
    } else {
      controller->panel()->closePanel();
    }
    record();
    controller->stopRecording();
    ASSERT_TRUE(waitFor<state::Failed>());
    test::spinEventLoop(200ms);
    EXPECT_EQ(notificationTitles().count(u"Upload failed"_s), panelOpen ? 0 : 1);
  }
  EXPECT_EQ(notification(u"Upload failed"_s)->body, u"The recording is kept. Retry from the Velto window."_s)
      << "no tray here";
}

// No answer in time: the panel names the service it could not reach.
TEST_F(Recording, AServiceThatDoesNotAnswerIsNamedAndTriedAgain) {
  timing().uploadReplyDeadline = 100ms;
  ASSERT_NO_FATAL_FAILURE(recordAnUploadThatFails(CannedResponse(201, "{}", {}, 1s)));
  EXPECT_EQ(std::get<state::Failed>(controller->state()).message,
            u"Couldn't reach "_s + QUrl(server.baseUrl()).host() + u". Trying again in 10 s."_s);
  EXPECT_TRUE(std::get<state::Failed>(controller->state()).retrying);
}

#ifdef VELTO_WITH_DBUS
// The start-or-stop key through the desktop's shortcut portal, a fake one on
// the test's bus that keeps what an application bound as a real one does.
class DesktopShortcut : public Coordinator {
 protected:
  void SetUp() override {
    Coordinator::SetUp();
    writeConfig();
  }
  void startPortal(uint version = 1) {
    portal.reset();  // one owner of the portal's name at a time
    portal = std::make_unique<test::FakeShortcutPortal>(version);
    ASSERT_TRUE(portal->isRegistered());
  }
  void restart() {
    controller.reset();
    start();
    ASSERT_TRUE(waitFor<state::Ready>());
  }
  QString remembered() const { return loader.loadState().value(u"global_shortcut"_s); }
  SettingsWindow& settings() {
    controller->openSettings();
    return *controller->settingsWindow();
  }
  // The settings window shows `trigger` as the key the desktop bound.
  bool showsKey(const QString& trigger) {
    return test::waitUntil([&] {
      SettingsWindow& window = settings();
      return window.shortcutLabel->isVisibleTo(&window) && window.shortcutLabel->text() == trigger;
    });
  }

  std::unique_ptr<test::FakeShortcutPortal> portal;
};

// Bound at the first start while linked, once: every later start makes a
// session again and finds the key there, and the last run's session is gone,
// so the portal never holds it twice. A portal that lost it is asked again.
TEST_F(DesktopShortcut, IsBoundOnceAndStartsAndStopsARecordingAcrossRestarts) {
  startPortal();
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_TRUE(test::waitUntil([&] { return remembered() == u"bound"_s; }));
  EXPECT_EQ(portal->bindDialogs(), 1);
  ASSERT_TRUE(showsKey(u"Ctrl+Alt+R"_s));
  EXPECT_TRUE(settings().changeShortcutButton->isVisibleTo(&settings()));

  portal->activate(GlobalShortcut::id);
  ASSERT_TRUE(waitFor<state::Recording>());
  speak();
  portal->activate(GlobalShortcut::id);
  ASSERT_TRUE(waitFor<state::UploadSuccess>(20s)) << stateText().toStdString();
  EXPECT_EQ(requestsTo("/meetings/upload").size(), 1);
  ASSERT_TRUE(waitFor<state::Ready>());

  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "the portal lost it" : "the portal kept it");
    if (lost) portal->forget();
    const int listed = portal->listCalls();
    restart();
    ASSERT_TRUE(test::waitUntil([&] { return portal->listCalls() == listed + 1; }));
    ASSERT_TRUE(showsKey(u"Ctrl+Alt+R"_s));
    EXPECT_EQ(portal->openSessions(), 1) << "the last run's session is closed";
    EXPECT_EQ(portal->bindCalls(), lost ? 2 : 1);
    EXPECT_EQ(remembered(), u"bound"_s);
  }
  portal->activate(GlobalShortcut::id);
  ASSERT_TRUE(waitFor<state::Recording>()) << "the new session hears the key";
}

// Declined in the desktop's dialog or removed in the settings window, it is
// not asked for at the next start; Add asks again.
TEST_F(DesktopShortcut, DeclinedOrRemovedItIsNotBoundAgainUntilAdded) {
  startPortal();
  portal->dialogAnswer = 1;  // the user cancels the desktop's dialog
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_TRUE(test::waitUntil([&] { return remembered() == u"off"_s; }));
  EXPECT_TRUE(settings().addShortcutButton->isVisibleTo(&settings()));
  EXPECT_FALSE(settings().removeShortcutButton->isVisibleTo(&settings()));

  int sessions = portal->sessionsCreated();
  restart();
  test::spinEventLoop(200ms);
  EXPECT_EQ(portal->sessionsCreated(), sessions) << "nothing asked of the desktop";

  portal->dialogAnswer = 0;
  settings().addShortcutButton->click();
  ASSERT_TRUE(showsKey(u"Ctrl+Alt+R"_s));
  EXPECT_EQ(remembered(), u"bound"_s);

  settings().removeShortcutButton->click();
  EXPECT_EQ(remembered(), u"off"_s);
  ASSERT_TRUE(test::waitUntil([&] { return portal->openSessions() == 0; })) << "the session is closed";
  EXPECT_TRUE(settings().addShortcutButton->isVisibleTo(&settings()));
  EXPECT_FALSE(settings().shortcutLabel->isVisibleTo(&settings()));
  portal->activate(GlobalShortcut::id);
  test::spinEventLoop(200ms);
  EXPECT_EQ(stateText(), u"ready"_s) << "the key no longer reaches Velto";

  sessions = portal->sessionsCreated();
  restart();
  test::spinEventLoop(200ms);
  EXPECT_EQ(portal->sessionsCreated(), sessions);
}

// A portal that says yes and holds nothing (KDE 5.27's, for a program
// outside a sandbox) is not asked again: the settings window offers the next
// way, GNOME's keybinding or the command to bind by hand.
TEST_F(DesktopShortcut, APortalThatHoldsNothingGivesWayToAnotherWay) {
  startPortal();
  portal->holdsNothing = true;
  start();
  ASSERT_TRUE(waitFor<state::Ready>());
  ASSERT_TRUE(test::waitUntil([&] { return remembered() == u"off"_s; }));
  SettingsWindow& window = settings();
  ASSERT_TRUE(test::waitUntil([&] {
    return window.shortcutCommandLabel->isVisibleTo(&window) || window.addShortcutButton->isVisibleTo(&window);
  }));
  if (window.shortcutCommandLabel->isVisibleTo(&window))
    EXPECT_TRUE(window.shortcutCommandLabel->text().endsWith(u" --toggle"_s));
  else
    window.addShortcutButton->click();  // GNOME's keybinding
  test::spinEventLoop(200ms);
  EXPECT_EQ(portal->bindCalls(), 1) << "the portal is not asked again";
  EXPECT_FALSE(window.changeShortcutButton->isVisibleTo(&window));
}

// Change… opens the desktop's own dialog where the portal has one (version
// 2); an older portal is asked to bind again, in a new session, since a
// session binds only once.
TEST_F(DesktopShortcut, ChangeAsksThePortalAgain) {
  for (const uint version : {1u, 2u}) {
    SCOPED_TRACE(version);
    controller.reset();
    startPortal(version);
    test::LogCapture log;
    loader.removeStateKeys({u"global_shortcut"_s});
    start();
    ASSERT_TRUE(showsKey(u"Ctrl+Alt+R"_s));
    SettingsWindow& window = settings();
    window.changeShortcutButton->click();
    if (version >= 2) {
      ASSERT_TRUE(showsKey(u"Ctrl+Shift+F9"_s)) << "the key the user picked";
      EXPECT_EQ(portal->configureCalls(), 1);
      EXPECT_EQ(portal->bindCalls(), 1);
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return portal->bindCalls() == 2; }));
      ASSERT_TRUE(showsKey(u"Ctrl+Alt+R"_s));
      EXPECT_EQ(portal->sessionsCreated(), 2) << "bound again in a session of its own";
      EXPECT_EQ(portal->openSessions(), 1);
    }
    EXPECT_TRUE(log.messages(u"com.velto.meet.GlobalShortcut"_s).filter(u"did not"_s).isEmpty()) << log.dump().toStdString();
  }
}
#endif

TEST(StatusText, NamesTheStateAndItsMessage) {
  EXPECT_EQ(statusText(state::Ready{}), u"ready"_s);
  EXPECT_EQ(statusText(state::NotConfigured{u"Starting..."_s}), u"notConfigured: Starting..."_s);
  EXPECT_EQ(statusText(state::Failed{u"Server error 500: oops"_s, {}, {}, {}}), u"failed: Server error 500: oops"_s);
  EXPECT_EQ(statusText(state::Uploading{}), u"uploading"_s);
}

}  // namespace
}  // namespace velto
