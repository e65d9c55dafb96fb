// The whole loop as a newcomer meets it: the real velto binary, the reference
// service and a private audio server (PulseAudio, and PipeWire's pulse server). The device is linked the way the
// link page does it, a recording is started and stopped with `velto --toggle`,
// and the service's storage shows what arrived.
#include "DecodedAudio.h"
#include "PulseServer.h"
#include "support/FakeNotificationServer.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"
#include "support/TestHttpServer.h"
#include "support/Wait.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <csignal>
#include <iostream>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::json;

// A volume control's level meter on the server's default source: a record
// stream that asks the server for peaks, as pavucontrol opens one.
class LevelMeter {
 public:
  LevelMeter() : m_loop(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_start(m_loop);
    pa_threaded_mainloop_lock(m_loop);
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Volume Control");
    pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(m_loop);
    test::waitUntil([&] {
      pa_threaded_mainloop_lock(m_loop);
      const bool ready = pa_context_get_state(m_context) == PA_CONTEXT_READY;
      pa_threaded_mainloop_unlock(m_loop);
      return ready;
    });
    pa_threaded_mainloop_lock(m_loop);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 25, 1};
    m_stream = pa_stream_new(m_context, "Peak detect", &spec, nullptr);
    pa_stream_set_read_callback(
        m_stream,
        [](pa_stream* stream, size_t, void*) {
          const void* data = nullptr;
          size_t bytes = 0;
          if (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(stream);
        },
        nullptr);
    pa_buffer_attr attributes{};
    attributes.maxlength = std::uint32_t(-1);
    attributes.fragsize = sizeof(float);
    pa_stream_connect_record(m_stream, nullptr, &attributes,
                             pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
    pa_threaded_mainloop_unlock(m_loop);
  }
  ~LevelMeter() {
    pa_threaded_mainloop_lock(m_loop);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
  }
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

 private:
  pa_threaded_mainloop* m_loop;
  pa_context* m_context = nullptr;
  pa_stream* m_stream = nullptr;
};

class WholeLoop : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse.isRunning());
    startService(u"0"_s);
    client = std::make_unique<httplib::Client>(url.toStdString());

    environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"JOURNAL_STREAM"_s);
    environment.insert(u"VELTO_CONFIG_DIR"_s, dir.filePath(u"config"_s));
    environment.insert(u"VELTO_DEFAULT_SERVER"_s, url);
    environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
    velto.setProcessEnvironment(environment);
    velto.start(QStringLiteral(VELTO_BINARY), {});
    ASSERT_TRUE(velto.waitForStarted());
  }

  void TearDown() override {
    ::kill(pid_t(velto.processId()), SIGTERM);
    if (!velto.waitForFinished(10000)) velto.kill();
    if (HasFailure()) std::cerr << (veltoLog + velto.readAllStandardError()).toStdString();
    service.kill();
    service.waitForFinished();
  }

  // Starts the reference service on `port` (0: any free one) with the test's data.
  void startService(const QString& port) {
    service.start(QStringLiteral(VELTO_DEVSERVICE),
                  {u"--port"_s, port, u"--data"_s, dir.filePath(u"service"_s), u"--max-lifetime"_s, u"300"_s});
    ASSERT_TRUE(test::waitUntil([&] { return service.canReadLine(); }, 10s));
    const QString line = QString::fromUtf8(service.readLine());
    url = line.section(u' ', 3, 3);
    ASSERT_TRUE(url.startsWith(u"http://127.0.0.1:"_s)) << line.toStdString();
  }

  QString status() {
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral(VELTO_BINARY), {u"--status"_s});
    query.waitForFinished(10000);
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  }
  // Waits for a line of velto's log (its standard error), kept for a failure report.
  bool waitForLog(const QByteArray& text) {
    return test::waitUntil([&] {
      veltoLog += velto.readAllStandardError();
      return veltoLog.contains(text);
    });
  }
  bool waitForStatus(const QString& prefix, std::chrono::milliseconds timeout = 20s) {
    return test::waitUntil([&] { return status().startsWith(prefix); }, timeout);
  }
  // Runs `velto OPTION` against the running one; its output.
  QString command(const QString& option) {
    QProcess command;
    command.setProcessEnvironment(environment);
    command.start(QStringLiteral(VELTO_BINARY), {option});
    command.waitForFinished(10000);
    return QString::fromUtf8(command.readAllStandardOutput()).trimmed();
  }
  void toggle() { command(u"--toggle"_s); }

  // Ends the running velto with `signal` and starts it again.
  void restartVelto(int signal) {
    ::kill(pid_t(velto.processId()), signal);
    ASSERT_TRUE(velto.waitForFinished(10000));
    velto.start(QStringLiteral(VELTO_BINARY), {});
    ASSERT_TRUE(velto.waitForStarted());
  }

  // The details saved beside the one recording.
  QString savedDetail(const QString& recording, const QString& key) {
    QFile record(QFileInfo(recording).dir().filePath(QFileInfo(recording).completeBaseName() + u".toml"_s));
    if (!record.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : record.readAll().split('\n'))
      if (line.startsWith(key.toUtf8() + " = \"")) return QString::fromUtf8(line.mid(key.size() + 4, line.size() - key.size() - 5));
    return {};
  }

  // Confirms the code Velto shows, as a person does on the link page.
  void linkLikeThePage() {
    QString code;
    ASSERT_TRUE(test::waitUntil([&] {
      const QString shown = status();
      return shown == u"linking"_s;
    }));
    QFile state(dir.filePath(u"config/state.toml"_s));
    ASSERT_TRUE(state.open(QIODevice::ReadOnly));
    for (const QByteArray& line : state.readAll().split('\n')) {
      if (line.startsWith("linking_code = ")) code = QString::fromUtf8(line.mid(16, line.size() - 17));
    }
    ASSERT_FALSE(code.isEmpty());
    const auto confirmed = client->Post("/link", "code=" + code.toStdString(), "application/x-www-form-urlencoded");
    ASSERT_TRUE(confirmed && confirmed->status == 200);
  }

  // The one recording in the linked configuration's folder, or an empty path.
  QString onlyRecording() {
    const QDir recordings(dir.filePath(u"config/recordings"_s));
    const QStringList found = recordings.entryList({u"velto-*.m4a"_s}, QDir::Files);
    EXPECT_EQ(found.size(), 1) << found.join(u' ').toStdString();
    return found.size() == 1 ? recordings.filePath(found[0]) : QString();
  }

  // The recording made last (earlier ones stay, kept after their upload).
  QString newestRecording() {
    const QDir recordings(dir.filePath(u"config/recordings"_s));
    const QStringList found = recordings.entryList({u"velto-*.m4a"_s}, QDir::Files, QDir::Time);
    return found.isEmpty() ? QString() : recordings.filePath(found[0]);
  }

  json meetings() { return json::parse(client->Get("/api/meetings")->body); }

  QTemporaryDir dir;
  test::FakeNotificationServer notifications{{u"body"_s, u"actions"_s}};
  test::PulseServer pulse{QString::fromLatin1(GetParam())};
  QProcess service;
  QString url;
  std::unique_ptr<httplib::Client> client;
  QProcessEnvironment environment;
  QProcess velto;
  QByteArray veltoLog;
};

TEST_P(WholeLoop, LinkRecordAndFindTheMeetingInTheService) {
  linkLikeThePage();
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  // The form is ready at once; the organisation's defaults follow from the service.
  ASSERT_TRUE(waitForLog("Org settings: visibility=team"));

  pulse.play(u"velto_mic_feed"_s, 440);
  pulse.play(u"velto_speakers"_s, 1000);
  QElapsedTimer clock;
  clock.start();
  toggle();
  ASSERT_TRUE(waitForStatus(u"recording"_s)) << status().toStdString();
  const QString recording = onlyRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(recording, {440, 1000}));
  test::spinEventLoop(1500ms);
  // A pause in the middle: its time stays out of the file.
  QElapsedTimer paused;
  paused.start();
  EXPECT_EQ(command(u"--pause"_s), u"paused"_s);
  EXPECT_EQ(status(), u"recording: paused"_s);
  test::spinEventLoop(2000ms);
  EXPECT_EQ(command(u"--pause"_s), u"resumed"_s);
  const double pausedSeconds = double(paused.elapsed()) / 1000;
  test::spinEventLoop(1000ms);
  const double recordedSeconds = double(clock.elapsed()) / 1000 - pausedSeconds;  // as the panel counts
  toggle();
  ASSERT_TRUE(test::waitUntil([&] { return meetings().size() == 1; }, 30s)) << status().toStdString();
  pulse.stopPlaying();

  const json meeting = meetings()[0];
  EXPECT_TRUE(QString::fromStdString(meeting["title"]).startsWith(u"Meeting "_s)) << meeting;
  EXPECT_TRUE(meeting["speaker_names"].is_null()) << "no speakers typed, none sent";
  EXPECT_EQ(meeting["visibility"], "team") << "the organisation's default, as the panel offered it";
  EXPECT_EQ(meeting["confidentiality"], "internal");
  EXPECT_EQ(meeting["team_id"], "team-eng");
  const auto audio = test::decodeAudioFile(QString::fromStdString(meeting["stored_path"]));
  ASSERT_TRUE(audio.has_value()) << audio.error().toStdString();
  EXPECT_EQ(audio->sampleRate, 16000);
  EXPECT_EQ(audio->channels, 1);
  // The whole recording arrived: as long as the time recorded, less the
  // pause (the encoder's priming adds 0.064 s, each command's round trip a little).
  EXPECT_NEAR(audio->seconds(), recordedSeconds, 0.3);
  const std::span<const float> tail = std::span(audio->samples).last(std::size_t(audio->sampleRate) * 2);
  EXPECT_GT(test::toneMagnitude(tail, audio->sampleRate, 440), 0.05);
  EXPECT_GT(test::toneMagnitude(tail, audio->sampleRate, 1000), 0.05);
  ASSERT_TRUE(waitForStatus(u"ready"_s));

  // The key is revoked on the service: the next upload asks to re-link, and
  // the recording stays on disk.
  const std::string home = client->Get("/")->body;
  const auto at = home.find("name=\"key_id\" value=\"");
  ASSERT_NE(at, std::string::npos);
  const std::string keyID = home.substr(at + 21, home.find('"', at + 21) - at - 21);
  ASSERT_EQ(client->Post("/keys/revoke", "key_id=" + keyID, "application/x-www-form-urlencoded")->status, 303);
  pulse.play(u"velto_mic_feed"_s, 440);
  clock.restart();
  toggle();
  ASSERT_TRUE(waitForStatus(u"recording"_s));
  ASSERT_TRUE(test::waitForTonesAtEnd(newestRecording(), {440})) << "a recording with audio in it, not an empty one";
  toggle();
  ASSERT_TRUE(waitForStatus(u"failed"_s, 30s)) << status().toStdString();
  EXPECT_EQ(status(), u"failed: This device has been unlinked. Re-link to continue.\nwaiting: 1"_s);
  EXPECT_EQ(meetings().size(), 1u);
}

// A key held down: fifteen toggles in two seconds. Each is answered with
// what it did ("busy" while a start or a stop is under way), Velto ends ready
// or recording, and nothing shorter than a second reaches the service.
TEST_P(WholeLoop, AStormOfTogglesUploadsNothingShorterThanASecond) {
  linkLikeThePage();
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  pulse.play(u"velto_mic_feed"_s, 440);
  // The desktop runs the shortcut's command at each repeat, without waiting for the last.
  std::vector<std::unique_ptr<QProcess>> presses;
  QElapsedTimer clock;
  clock.start();
  for (int press = 1; press <= 15; ++press) {
    presses.push_back(std::make_unique<QProcess>());
    presses.back()->setProcessEnvironment(environment);
    presses.back()->start(QStringLiteral(VELTO_BINARY), {u"--toggle"_s});
    while (clock.elapsed() < press * 2000 / 15) test::spinEventLoop(5ms);
  }
  QStringList said;
  for (const auto& press : presses) {
    press->waitForFinished(20000);
    said << QString::fromUtf8(press->readAllStandardOutput()).trimmed();
  }
  std::cout << GetParam() << ": " << said.join(u" | "_s).toStdString() << "\n";
  for (const QString& answer : said)
    EXPECT_TRUE(answer == u"started recording"_s || answer == u"stopped recording, uploading"_s ||
                answer == u"stopped recording: nothing was recorded"_s || answer == u"busy"_s ||
                answer.startsWith(u"nothing to do: "_s))
        << answer.toStdString();
  ASSERT_TRUE(test::waitUntil([&] {
    const QString now = status();
    return now.startsWith(u"ready"_s) || now.startsWith(u"recording"_s);
  }, 30s)) << status().toStdString();
  if (status().startsWith(u"recording"_s)) {
    test::spinEventLoop(1500ms);
    toggle();
  }
  ASSERT_TRUE(waitForStatus(u"ready"_s, 30s)) << status().toStdString();
  pulse.stopPlaying();
  for (const json& meeting : meetings()) {
    const auto audio = test::decodeAudioFile(QString::fromStdString(meeting["stored_path"]));
    ASSERT_TRUE(audio.has_value()) << audio.error().toStdString();
    EXPECT_GE(audio->seconds(), 1.0) << "a recording under a second reached the service";
  }
}

// The service is gone when the meeting ends and back later: the recording
// waits, is tried again by itself (after 10 s, then 30 s more), and arrives
// once, without a click. Meanwhile the next meeting is recorded from the
// failed state with the same shortcut, and arrives too.
TEST_P(WholeLoop, AServiceGoneAtTheEndOfAMeetingGetsItByItselfOnceItIsBack) {
  linkLikeThePage();
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  pulse.play(u"velto_mic_feed"_s, 440);
  toggle();
  ASSERT_TRUE(waitForStatus(u"recording"_s));
  const QString first = onlyRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(first, {440}));
  service.kill();
  service.waitForFinished();
  toggle();
  ASSERT_TRUE(waitForStatus(u"failed"_s, 30s)) << status().toStdString();
  EXPECT_EQ(status(), u"failed: Couldn't reach 127.0.0.1. Trying again in 10 s.\nwaiting: 1"_s);
  // A linked configuration keeps its recordings beside it; the failed one is there.
  const auto audio = test::decodeAudioFile(first);
  ASSERT_TRUE(audio.has_value()) << audio.error().toStdString();
  EXPECT_GT(audio->seconds(), 0.0);

  // The next meeting starts from the failed state.
  toggle();
  ASSERT_TRUE(waitForStatus(u"recording"_s)) << status().toStdString();
  const QString second = newestRecording();
  ASSERT_NE(second, first);
  ASSERT_TRUE(test::waitForTonesAtEnd(second, {440}));
  toggle();
  ASSERT_TRUE(waitForStatus(u"failed: Couldn't reach 127.0.0.1. Trying again in"_s, 30s)) << status().toStdString();
  EXPECT_TRUE(status().endsWith(u"\nwaiting: 2"_s)) << status().toStdString();

  ASSERT_TRUE(waitForStatus(u"failed: Couldn't reach 127.0.0.1. Trying again in 30 s."_s, 20s))
      << "the first try again, 10 s later, finds it still gone: " << status().toStdString();
  const QString linkedUrl = url;
  startService(linkedUrl.section(u':', 2));
  ASSERT_EQ(url, linkedUrl);
  ASSERT_TRUE(test::waitUntil([&] { return meetings().size() == 2; }, 45s)) << status().toStdString();
  ASSERT_TRUE(waitForStatus(u"ready"_s, 10s)) << status().toStdString();
  test::spinEventLoop(2s);
  const json listed = meetings();
  ASSERT_EQ(listed.size(), 2u) << "each once: " << listed.dump();
  for (const json& meeting : listed) {
    EXPECT_TRUE(meeting["title"].get<std::string>().starts_with("Meeting ")) << listed.dump();
  }
  EXPECT_EQ(status(), u"ready"_s) << "nothing waits any more";
}

// The service is down when the meeting ends, and the program is restarted
// before it is back: the meeting waits, and `velto --upload-waiting` delivers
// it with the title and speakers it was recorded with.
TEST_P(WholeLoop, AMeetingThatCouldNotBeUploadedWaitsThroughARestartUntilUploadWaiting) {
  test::writeFile(dir.filePath(u"config/state.toml"_s), "last_speakers = \"Ann, Bob\"\n");
  linkLikeThePage();
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  pulse.play(u"velto_mic_feed"_s, 440);
  toggle();
  ASSERT_TRUE(waitForStatus(u"recording"_s));
  const QString recording = onlyRecording();
  ASSERT_TRUE(test::waitForTonesAtEnd(recording, {440}));
  service.kill();
  service.waitForFinished();
  toggle();
  ASSERT_TRUE(waitForStatus(u"failed: Couldn't reach "_s, 30s)) << status().toStdString();
  const QString title = savedDetail(recording, u"title"_s);
  ASSERT_TRUE(title.startsWith(u"Meeting "_s)) << title.toStdString();

  restartVelto(SIGTERM);
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  EXPECT_EQ(status(), u"ready\nwaiting: 1"_s);
  const QString linkedUrl = url;
  startService(linkedUrl.section(u':', 2));
  EXPECT_EQ(command(u"--upload-waiting"_s), u"uploading 1 recording"_s);
  ASSERT_TRUE(test::waitUntil([&] { return meetings().size() == 1; }, 30s)) << status().toStdString();
  const json meeting = meetings()[0];
  EXPECT_EQ(QString::fromStdString(meeting["title"]), title);
  EXPECT_EQ(meeting["speaker_names"], "Ann, Bob");
  ASSERT_TRUE(waitForStatus(u"ready"_s, 30s));
  EXPECT_EQ(status(), u"ready"_s) << "nothing waits any more";
}

// A call in another application (a stand-in recording the microphone as
// Zoom) is offered within five seconds, where a volume control's level meter
// and a one-second stream never are; Record records it under a title naming
// it; once the call ends, the countdown runs out and the meeting arrives.
TEST_P(WholeLoop, ACallIsOfferedRecordedAndUploadedOnceItEnds) {
  linkLikeThePage();
  ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
  pulse.play(u"velto_mic_feed"_s, 440);
  const auto offers = [&] {
    return std::ranges::count_if(notifications.received(), [](const auto& n) { return n.summary == u"Call detected"_s; });
  };
  {
    const LevelMeter meter;
    QProcess brief;
    brief.start(u"timeout"_s, {u"1"_s, u"parecord"_s, u"--client-name=Zoom"_s, u"--raw"_s, u"/dev/null"_s});
    ASSERT_TRUE(brief.waitForFinished(5000));
    test::spinEventLoop(5s);
    EXPECT_EQ(offers(), 0) << "neither a level meter nor a one-second stream is a call";
  }

  QProcess call;
  QProcessEnvironment callEnvironment = environment;
  callEnvironment.insert(u"PULSE_PROP"_s, u"application.process.binary='zoom'"_s);
  call.setProcessEnvironment(callEnvironment);
  QElapsedTimer sinceCall;
  sinceCall.start();
  call.start(u"parecord"_s, {u"--client-name=Zoom"_s, u"--raw"_s, u"/dev/null"_s});
  ASSERT_TRUE(call.waitForStarted());
  ASSERT_TRUE(test::waitUntil([&] { return offers() == 1; }, 10s)) << status().toStdString();
  const double detectedAfter = double(sinceCall.elapsed()) / 1000;
  std::cout << GetParam() << ": the call was offered " << detectedAfter << " s after it began\n";
  EXPECT_LT(detectedAfter, 5.0);
  const auto offered = *std::ranges::find_if(notifications.received(), [](const auto& n) { return n.summary == u"Call detected"_s; });
  EXPECT_EQ(offered.body, u"Zoom is using the microphone. Record this meeting?"_s);
  EXPECT_TRUE(offered.actions.contains(u"record"_s) && offered.actions.contains(u"Not now"_s)) << offered.actions.join(u' ').toStdString();
  EXPECT_EQ(status(), u"ready\ncall: Zoom"_s);

  notifications.invokeAction(offered.id, u"record"_s);
  ASSERT_TRUE(waitForStatus(u"recording"_s)) << status().toStdString();
  const QString recording = onlyRecording();
  EXPECT_TRUE(savedDetail(recording, u"title"_s).endsWith(u" · Zoom"_s)) << savedDetail(recording, u"title"_s).toStdString();
  ASSERT_TRUE(test::waitForTonesAtEnd(recording, {440}));

  call.terminate();  // the call ends: 15 s without a call, then a 30 s countdown
  ASSERT_TRUE(call.waitForFinished(5000));
  ASSERT_TRUE(test::waitUntil([&] { return meetings().size() == 1; }, 75s)) << status().toStdString();
  EXPECT_TRUE(std::ranges::any_of(notifications.received(), [](const auto& n) {
    return n.summary == u"Recording Will Stop"_s && n.body.startsWith(u"The call ended. Stopping in "_s);
  }));
  EXPECT_TRUE(QString::fromStdString(meetings()[0]["title"]).endsWith(u" · Zoom"_s)) << meetings()[0];
  EXPECT_EQ(offers(), 1);
}

// Logging out (SIGTERM) or a crash (SIGKILL) mid-meeting: the next start
// offers the recording, and it arrives whole up to the moment it ended.
TEST_P(WholeLoop, ARecordingEndedByALogoutOrACrashIsOfferedAtTheNextStart) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    if (signal == SIGTERM) {
      linkLikeThePage();
    }
    ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
    const std::size_t meetingsBefore = meetings().size();
    pulse.play(u"velto_mic_feed"_s, 440);
    pulse.play(u"velto_speakers"_s, 1000);
    QElapsedTimer clock;
    clock.start();
    toggle();
    ASSERT_TRUE(waitForStatus(u"recording"_s));
    const QString recording = newestRecording();
    ASSERT_TRUE(test::waitForTonesAtEnd(recording, {440, 1000}));
    test::spinEventLoop(1500ms);
    const double recordedSeconds = double(clock.elapsed()) / 1000;
    restartVelto(signal);
    pulse.stopPlaying();
    ASSERT_TRUE(waitForStatus(u"ready"_s)) << status().toStdString();
    // A crash's recording is read back beside ready, and then waits.
    ASSERT_TRUE(test::waitUntil([&] { return status() == u"ready\nwaiting: 1"_s; })) << status().toStdString();
    EXPECT_EQ(command(u"--upload-waiting"_s), u"uploading 1 recording"_s);
    ASSERT_TRUE(test::waitUntil([&] { return meetings().size() == meetingsBefore + 1; }, 30s)) << status().toStdString();
    const auto audio = test::decodeAudioFile(QString::fromStdString(meetings()[0]["stored_path"]));
    ASSERT_TRUE(audio.has_value()) << audio.error().toStdString();
    // A logout completes the file; a crash loses what was not yet written: the
    // file runs half a second behind, and the second being encoded.
    const double lost = recordedSeconds - audio->seconds();
    std::cout << (signal == SIGTERM ? "SIGTERM" : "SIGKILL") << ": recorded " << recordedSeconds << " s, file "
              << audio->seconds() << " s, lost " << lost << " s\n";
    EXPECT_LT(lost, signal == SIGTERM ? 0.4 : 2.5);
    EXPECT_GT(test::toneMagnitude(std::span(audio->samples).last(16000), audio->sampleRate, 1000), 0.02)
        << "the other side of the call is in it to the end";
    ASSERT_TRUE(waitForStatus(u"ready"_s, 30s));
  }
}

// The service is down when Velto first starts and comes up 10 s later: Velto
// asks again by itself and shows a code without anyone clicking.
TEST(FirstStart, AServiceThatComesUpLateIsReachedWithoutAClick) {
  QTemporaryDir dir;
  const int port = test::closedPort();
  const QString url = u"http://127.0.0.1:%1"_s.arg(port);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"JOURNAL_STREAM"_s);
  environment.insert(u"VELTO_CONFIG_DIR"_s, dir.filePath(u"config"_s));
  environment.insert(u"VELTO_DEFAULT_SERVER"_s, url);
  environment.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
  auto status = [&] {
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral(VELTO_BINARY), {u"--status"_s});
    query.waitForFinished(10000);
    return QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  };
  QElapsedTimer clock;
  clock.start();
  QProcess velto;
  velto.setProcessEnvironment(environment);
  velto.start(QStringLiteral(VELTO_BINARY), {});
  ASSERT_TRUE(velto.waitForStarted());
  ASSERT_TRUE(test::waitUntil([&] { return status().startsWith(u"notConfigured: Can't reach 127.0.0.1:"_s); }, 10s))
      << status().toStdString();
  test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, 10000 - clock.elapsed())));

  QProcess service;
  service.start(QStringLiteral(VELTO_DEVSERVICE), {u"--port"_s, QString::number(port), u"--data"_s,
                                                   dir.filePath(u"service"_s), u"--max-lifetime"_s, u"120"_s});
  ASSERT_TRUE(service.waitForStarted());
  EXPECT_TRUE(test::waitUntil([&] { return status() == u"linking"_s; }, 30s)) << status().toStdString();
  ::kill(pid_t(velto.processId()), SIGTERM);
  velto.waitForFinished(10000);
  service.kill();
  service.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Servers, WholeLoop, testing::Values("pulseaudio", "pipewire"),
                         [](const testing::TestParamInfo<const char*>& tried) { return std::string(tried.param); });

}  // namespace
}  // namespace velto
