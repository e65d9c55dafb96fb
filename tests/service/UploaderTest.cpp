/*
 * Tests Uploader, which posts one recording as a multipart form to /meetings/upload. Also tests
 * UploadManager, which wraps it and afterwards saves the last speakers text and keeps or deletes
 * the file. Each fixture writes a 21000-byte recording into a temporary directory and runs the
 * upload through ServiceFixture::await against the scripted local server. It then inspects the
 * recorded request, the UploadResult and the log. Most tests end by checking that the recording on
 * disk is unchanged by the failing or unmanaged paths.
 */
#include "service/UploadManager.h"
#include "service/ServiceRequest.h"
#include "service/Uploader.h"

#include "ServiceFixture.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTemporaryDir>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::CannedResponse;

class UploaderTest : public test::ServiceFixture {
 protected:
  QTemporaryDir dir;
  // The name holds a UUID after "velto-", and the UUID becomes the Idempotency-Key.
  QString recording = dir.filePath(u"velto-6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a"_s);
  // Seven bytes, including a NUL, CRLF and "--", repeated 3000 times to 21000 bytes, so any text
  // handling of the file's bytes would show up in the byte comparison.
  QByteArray audio = QByteArray("\x00\x01\r\n--\xff", 7).repeated(3000);

  void SetUp() override { test::writeFile(recording, audio); }

  UploadResult upload(const UploadFields& fields, const AppConfig& appConfig) {
    // A new Uploader per call, built from the given config and the fixture's single network
    // manager.
    const Uploader uploader(appConfig, network);
    return await<UploadResult>([&](auto done) { uploader.upload(recording, fields, &receiver, done); });
  }
  // By default only a title is given, so just the title part follows the audio.
  UploadResult upload(const UploadFields& fields = {u"Weekly sync"_s, {}, {}, {}, {}}) {
    return upload(fields, config());
  }

  QByteArray boundaryOf(const test::RecordedRequest& request) const {
    // The boundary is whatever follows the fixed prefix of the Content-Type value.
    return request.header("Content-Type").mid(QByteArrayLiteral("multipart/form-data; boundary=").size());
  }
  void expectRecordingUntouched() {
    EXPECT_EQ(test::readFile(recording), audio);
  }
};

TEST_F(UploaderTest, SendsTheMultipartBytesAndHeaders) {
  server.respond({201, ""});
  test::LogCapture log;
  // confidentiality is absent and speakers is empty, so neither part appears in the expected body.
  ASSERT_TRUE(upload({u"Weekly sync"_s, u""_s, u"team"_s, std::nullopt, u"t-42"_s}));

  ASSERT_EQ(server.requestCount(), 1);
  const test::RecordedRequest request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/meetings/upload");

  const QByteArray contentType = request.header("Content-Type");
  ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=Velto-")) << contentType.toStdString();
  const QByteArray b = boundaryOf(request);
  EXPECT_TRUE(QRegularExpression(u"^Velto-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s)
                  .match(QString::fromLatin1(b))
                  .hasMatch());
  // Built by hand for a byte-for-byte check: head, raw audio, CRLF, the text parts in fixed order,
  // then the closing delimiter.
  const QByteArray expected =
      "--" + b + "\r\n" +
      "Content-Disposition: form-data; name=\"audio\"; filename=\"velto-6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a\"\r\n"
      "Content-Type: audio/mp4\r\n"
      "\r\n" +
      audio + "\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nWeekly sync\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"visibility\"\r\n\r\nteam\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"team_id\"\r\n\r\nt-42\r\n" +
      "--" + b + "--\r\n";
  EXPECT_EQ(request.body, expected);
  // Content-Length equals the exact body size, so the body goes out with a known length.
  EXPECT_EQ(request.header("Content-Length").toLongLong(), expected.size());
  EXPECT_EQ(request.header("X-License-Key"), "key-123");
  EXPECT_EQ(request.header("X-User-Email"), "ann@example.com");
  // The key is the UUID from the file name, without "velto-" and ".m4a".
  EXPECT_EQ(request.header("Idempotency-Key"), "6F9619FF-8B86-D011-B42D-00C04FC964FF");

  // Our headers go out in this order, whatever Qt adds around them.
  QList<QByteArray> ours;
  for (const QByteArray& name : request.headerNames())
    if (name == "Content-Type" || name.startsWith("X-") || name == "Idempotency-Key") ours << name;
  EXPECT_EQ(ours, (QList<QByteArray>{"Content-Type", "X-License-Key", "X-User-Email", "Idempotency-Key"}));

  const QString category = u"com.velto.meet.Uploader"_s;
  EXPECT_EQ(log.messages(category),
            (QStringList{u"Uploading velto-6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a (21000 bytes)"_s,
                         u"Upload successful HTTP 201"_s}));
  expectRecordingUntouched();
}

// Every try of one recording carries one key; another recording another.
TEST(IdempotencyKey, IsTheRecordingsOwnUuidOrItsName) {
  // Only a name of the form velto-<UUID>.m4a yields the bare UUID, in either letter case. Any
  // other name is used whole, percent-encoded where it holds bytes that can't go in a header, such
  // as CR, LF, colon, space and non-ASCII.
  const QList<std::pair<QString, QByteArray>> cases{
      {u"velto-6F9619FF-8B86-D011-B42D-00C04FC964FF.m4a"_s, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {u"velto-6f9619ff-8b86-d011-b42d-00c04fc964ff.m4a"_s, "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
      {u"meeting.m4a"_s, "meeting.m4a"},
      {u"velto-short.m4a"_s, "velto-short.m4a"},
      {u"velto-a\r\nX-Evil: 1 é.m4a"_s, "velto-a%0D%0AX-Evil%3A%201%20%C3%A9.m4a"}};
  for (const auto& [name, key] : cases) EXPECT_EQ(idempotencyKey(name), key) << name.toStdString();
}

TEST_F(UploaderTest, SuccessIsAny2xxStatus) {
  // Both edges of the 2xx range, plus a redirect, an auth failure and a server error.
  const QList<std::pair<int, bool>> cases{{199, false}, {200, true},  {201, true},  {204, true},
                                          {299, true},  {300, false}, {401, false}, {500, false}};
  for (const auto& [status, succeeds] : cases) {
    server.respond({status, "nope"});
    const UploadResult result = upload();
    EXPECT_EQ(result.has_value(), succeeds) << status;
    // On failure the error is an httpError that carries the exact status.
    if (!succeeds && !result) {
      EXPECT_EQ(result.error().kind, UploadError::Kind::httpError) << status;
      EXPECT_EQ(result.error().status, status);
    }
  }
  expectRecordingUntouched();
}

// What a service writes in an error reaches the panel, notifications and the
// log as one short plain line, however long, multi-line or marked up it is.
TEST_F(UploaderTest, ErrorBodiesBecomeOneShortLineOfText) {
  const QByteArray page = "<html><body><h1>502 Bad Gateway</h1>\n" + QByteArray(5 * 1024 * 1024, 'x') + "</body></html>";
  // Only the first non-blank line is kept, trimmed. A longer line is cut to 199 characters plus an
  // ellipsis. Markup is kept as plain text. Undecodable bytes become "no body". The 5 MiB page
  // shrinks to its first line.
  const QList<std::pair<CannedResponse, QString>> cases{
      {{500, "oops"}, u"Server error 500: oops"_s},
      {{500, ""}, u"Server error 500: "_s},
      {{401, "\xff\xfe"}, u"Server error 401: no body"_s},
      {{500, "\n  first line  \r\nsecond line"}, u"Server error 500: first line"_s},
      {{500, QByteArray(300, 'a')}, u"Server error 500: "_s + QString(199, u'a') + u"…"_s},
      {{500, "<font color=green>Uploaded</font>"}, u"Server error 500: <font color=green>Uploaded</font>"_s},
      {{502, page}, u"Server error 502: <html><body><h1>502 Bad Gateway</h1>"_s},
  };
  for (const auto& [response, description] : cases) {
    server.respond(response);
    test::LogCapture log;
    const UploadResult result = upload();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), description);
    // The critical log line carries the same shortened text as the error.
    EXPECT_TRUE(log.contains(QtCriticalMsg, u"com.velto.meet.Uploader"_s,
                             u"Upload failed HTTP %1: %2"_s.arg(response.status).arg(result.error().text)))
        << log.dump().toStdString();
  }
}

TEST_F(UploaderTest, TwoUploadsUseDifferentBoundariesAndABaseSlashGivesADoubleSlash) {
  server.respond({200, ""});
  ASSERT_TRUE(upload());
  // The second upload has an empty title, only speakers, and a base ending in "/".
  ASSERT_TRUE(upload({u""_s, u"Ann"_s, {}, {}, {}}, config(server.baseUrl() + u"/"_s)));
  const QList<test::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2);
  // Each upload gets a fresh boundary.
  EXPECT_NE(boundaryOf(requests[0]), boundaryOf(requests[1]));
  // The URL is formed with the double slash; Qt 6.4 tidies the path of the request line.
  EXPECT_EQ(endpointUrl(server.baseUrl() + u"/"_s, u"/meetings/upload"_s)->path(), u"//meetings/upload"_s);
  EXPECT_TRUE(requests[1].target.endsWith("/meetings/upload")) << requests[1].target.toStdString();
  // The empty title is still sent as an empty part, followed by the speakers part and the closing
  // delimiter.
  EXPECT_TRUE(requests[1].body.endsWith("name=\"title\"\r\n\r\n\r\n--" + boundaryOf(requests[1]) +
                                        "\r\nContent-Disposition: form-data; name=\"speaker_names\"\r\n\r\nAnn\r\n--" +
                                        boundaryOf(requests[1]) + "--\r\n"));
}

TEST_F(UploaderTest, FailuresBeforeSendingSendNothing) {
  const Uploader uploader(config(), network);
  // A file that doesn't exist fails before any connection is made.
  const UploadResult missing = await<UploadResult>([&](auto done) {
    uploader.upload(dir.filePath(u"velto-gone.m4a"_s), {}, &receiver, done);
  });
  EXPECT_EQ(missing, std::unexpected(UploadError::fileReadError()));
  EXPECT_EQ(missing.error().description(), u"Could not read audio file"_s);

  // Write-only permission makes the file unreadable for a normal user, and the check is skipped
  // when open still succeeds. Read permission is then restored so the later checks can read the
  // file.
  QFile::setPermissions(recording, QFileDevice::WriteOwner);
  if (!QFile(recording).open(QIODevice::ReadOnly)) {  // root reads anything
    EXPECT_EQ(upload(), std::unexpected(UploadError::fileReadError()));
  }
  QFile::setPermissions(recording, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

  // A space in the host fails URL parsing. A file URL parses but is refused as unsupported, which
  // gives a network error instead.
  EXPECT_EQ(upload({}, config(u"https://bad host"_s)), std::unexpected(UploadError::invalidServerUrl()));
  EXPECT_EQ(upload({}, config(u"file:///tmp"_s)), std::unexpected(UploadError::networkError(u"unsupported URL"_s)));
  EXPECT_EQ(server.requestCount(), 0);
  expectRecordingUntouched();
}

TEST_F(UploaderTest, TransportFailuresAreNetworkErrors) {
  // A refused connect; after it come a dropped connection, whose text comes from Qt, and a 200 ms
  // timeout against an answer held for 10 s.
  EXPECT_EQ(upload({}, config(u"http://127.0.0.1:%1"_s.arg(test::closedPort()))),
            std::unexpected(UploadError::networkError(u"Connection refused"_s)));

  server.respond(CannedResponse::dropConnection());
  const UploadResult dropped = upload();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, UploadError::Kind::networkError);

  timing().uploadTimeout = 200ms;
  server.respond({200, "", {}, 10s});
  EXPECT_EQ(upload(), std::unexpected(UploadError::networkError(u"The request timed out."_s)));
  expectRecordingUntouched();
}

// However generous the time to send the body, the answer has its own deadline
// from the body's last byte: a service that never answers can't hold the
// upload (and the next meeting's recording) for ever.
TEST_F(UploaderTest, TheAnswerHasADeadlineFromTheLastByteSent) {
  // The send timeout is a generous 60 s but the reply deadline is 300 ms. With the answer held for
  // 10 s, the upload must fail well inside 5 s.
  timing().uploadTimeout = 60s;
  timing().uploadReplyDeadline = 300ms;
  server.respond({201, "", {}, 10s});
  QElapsedTimer waited;
  waited.start();
  EXPECT_EQ(upload(), std::unexpected(UploadError::networkError(u"The request timed out."_s)));
  EXPECT_LT(waited.elapsed(), 5000);
  // The single recorded request shows the server received the body before the deadline ran out.
  EXPECT_EQ(server.requestCount(), 1) << "the whole body was sent first";
}

TEST_F(UploaderTest, ReportsProgressUpToTheWholeBody) {
  // 3 MiB is large enough to give several progress reports; the server keeps only body sizes, not
  // the bytes.
  QByteArray large(3 * 1024 * 1024, 'a');
  test::writeFile(recording, large);
  server.setKeepBodies(false);
  server.respond({200, ""});
  QList<std::pair<qint64, qint64>> reports;
  const Uploader uploader(config(), network);
  const UploadResult result = await<UploadResult>([&](auto done) {
    uploader.upload(recording, {}, &receiver, done, [&](qint64 sent, qint64 total) { reports.append({sent, total}); });
  });
  ASSERT_TRUE(result);
  const qint64 bodySize = server.requests().first().bodySize;
  EXPECT_GT(bodySize, large.size());
  ASSERT_FALSE(reports.isEmpty());
  // The last report gives the full multipart size as both sent and total; that size exceeds the
  // file's because of the head and tail.
  EXPECT_EQ(reports.last(), std::make_pair(bodySize, bodySize));
  // sent never decreases from one report to the next.
  for (qsizetype i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
}

// A service that answers before it read the whole body and closes: the
// body's end meets a closed connection, so the upload is not done and the
// file stays (a body larger than the socket buffers, as a real meeting is).
TEST_F(UploaderTest, ASuccessAnswerBeforeTheWholeBodyIsNoSuccess) {
  test::writeFile(recording, QByteArray(32 * 1024 * 1024, 'a'));
  server.setKeepBodies(false);
  // The server answers after reading 100000 bytes and closes, while most of the 32 MiB is still
  // unsent.
  server.answerBeforeTheWholeBody(100'000);
  server.respond({201, "{}"});
  const UploadResult result = upload();
  ASSERT_FALSE(result);
  // The error must be transient, so the upload counts as one to try again.
  EXPECT_TRUE(result.error().isTransient()) << "it waits and is tried again";
  EXPECT_GT(server.requests().first().bodyUnread, 0);
  // The file stays at its full size.
  EXPECT_EQ(test::readFile(recording).size(), 32 * 1024 * 1024);
}

// Adds a config loader, kept in its own temporary directory, where the manager stores the last
// speakers text.
class UploadManagerTest : public UploaderTest {
 protected:
  QTemporaryDir configDir;
  ConfigLoader loader{configDir.path()};

  UploadResult manage(bool keepRecordings, const UploadFields& fields) {
    AppConfig appConfig = config();
    // keepRecordings decides whether the file stays after a successful upload.
    appConfig.keepRecordings = keepRecordings;
    const UploadManager manager(appConfig, network, loader);
    return await<UploadResult>([&](auto done) { manager.upload(recording, fields, &receiver, done); });
  }
};

TEST_F(UploadManagerTest, SuccessSavesTheSpeakersAndKeepsOrDeletesTheFile) {
  server.respond({200, ""});
  for (const bool keep : {true, false}) {
    // The file is rewritten each turn because the turn with keep false deletes it.
    test::writeFile(recording, audio);
    loader.saveLastSpeakers(u"before"_s);
    test::LogCapture log;
    ASSERT_TRUE(manage(keep, {u"Plan"_s, u""_s, {}, {}, {}})) << keep;
    EXPECT_EQ(QFileInfo::exists(recording), keep);
    EXPECT_EQ(loader.loadLastSpeakers(), u""_s);  // an empty text is remembered too
    const QString category = u"com.velto.meet.UploadManager"_s;
    // Title and speakers are logged as "<private>", and menu values that weren't chosen as
    // "default".
    QStringList expected{u"Uploading title='<private>' speakers='<private>' visibility=default confidentiality=default"_s,
                         u"Upload succeeded"_s};
    if (keep) expected << u"Keeping recording at: <private>"_s;
    EXPECT_EQ(log.messages(category), expected) << keep;
  }
  // Neither menu value was chosen, so neither part was sent.
  EXPECT_FALSE(server.requests().last().body.contains("name=\"visibility\""));
  EXPECT_FALSE(server.requests().last().body.contains("name=\"confidentiality\""));
}

TEST_F(UploadManagerTest, FailureLeavesTheFileAndTheSpeakers) {
  loader.saveLastSpeakers(u"before"_s);
  for (const bool keep : {true, false}) {
    // A 500 answer and a dropped connection both fail, and either way the file and the saved
    // speakers stay as they were.
    server.respond({500, "oops"});
    EXPECT_EQ(manage(keep, {u"T"_s, u"Ann"_s, u"team"_s, u"internal"_s, {}}),
              std::unexpected(UploadError::httpError(500, u"oops"_s)));
    server.respond(CannedResponse::dropConnection());
    EXPECT_FALSE(manage(keep, {u"T"_s, u"Ann"_s, {}, {}, {}}));
    expectRecordingUntouched();
    EXPECT_EQ(loader.loadLastSpeakers(), u"before"_s);
  }
}

TEST_F(UploadManagerTest, AnUploadAbandonedMidwayLeavesTheFile) {
  // The answer is held 300 ms, so the manager and the receiver go away while the request is still
  // in flight.
  server.respond({200, "", {}, 300ms});
  bool called = false;
  {
    QObject shortLived;
    const UploadManager manager(config(), network, loader);
    manager.upload(recording, {u"T"_s, u"Ann"_s, {}, {}, {}}, &shortLived, [&called](UploadResult) { called = true; });
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
  }
  test::spinEventLoop(500ms);
  EXPECT_FALSE(called);
  expectRecordingUntouched();
  // std::nullopt means no speakers text was ever saved, because no result arrived.
  EXPECT_EQ(loader.loadLastSpeakers(), std::nullopt);
}

TEST_F(UploadManagerTest, LogsTheChosenMenuValues) {
  server.respond({200, ""});
  test::LogCapture log;
  ASSERT_TRUE(manage(true, {u"T"_s, u"Ann"_s, u"team"_s, u"restricted"_s, u"t-1"_s}));
  EXPECT_EQ(log.messages(u"com.velto.meet.UploadManager"_s).first(),
            u"Uploading title='<private>' speakers='<private>' visibility=team confidentiality=restricted"_s);
  // Success saves the speakers text exactly as given.
  EXPECT_EQ(loader.loadLastSpeakers(), u"Ann"_s);
}

}  // namespace
}  // namespace velto
