/*
 * Checks the pieces of an upload body. multipartHead and multipartTail give the bytes around the
 * audio file for the boundary "B", and newBoundary gives a fresh boundary. MultipartBody::open
 * joins head, file and tail into one device that can be read and seeked. The device tests first
 * write a 100000-byte file into a temporary directory. They then read it back through the device
 * in several chunk sizes and at several positions, and compare the result with the concatenation
 * built by hand.
 */
#include "service/MultipartBody.h"

#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

// The expected bytes are spelled out by hand, not built with the code under test.
QByteArray textPart(const char* name, const char* value) {
  // Each text part is the delimiter line, one Content-Disposition header naming the field, a blank
  // line, the value and a closing CRLF; the next part or the final "--B--" follows it directly.
  return QByteArray("--B\r\nContent-Disposition: form-data; name=\"") + name + "\"\r\n\r\n" + value + "\r\n";
}

TEST(MultipartBody, HeadNamesTheAudioPartAndItsFile) {
  EXPECT_EQ(multipartHead("B", u"velto-1.m4a"_s),
            "--B\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"velto-1.m4a\"\r\n"
            "Content-Type: audio/mp4\r\n\r\n");
}

TEST(MultipartBody, TextPartsArePresentOnlyWhenGiven) {
  struct Case {
    const char* what;
    UploadFields fields;
    QByteArray parts;
  };
  // Fields are given in the order title, speakers, visibility, confidentiality, team. An absent
  // optional leaves its part out, while an empty string still sends an empty part. The exceptions
  // are speakers, whose empty text is left out (first and last cases), and title, which is always
  // sent.
  const QList<Case> cases{
      {"only an empty title", {u""_s, u""_s, {}, {}, {}}, textPart("title", "")},
      {"a single space is a speakers text",
       {u"T"_s, u" "_s, {}, {}, {}},
       textPart("title", "T") + textPart("speaker_names", " ")},
      {"title, visibility and team",
       {u"Weekly sync"_s, u""_s, u"team"_s, {}, u"t-1"_s},
       textPart("title", "Weekly sync") + textPart("visibility", "team") + textPart("team_id", "t-1")},
      {"everything, in the fixed order, unescaped and UTF-8",
       {u"Plan \"Ä\"; x"_s, u"Ann, Bob"_s, u"organisation"_s, u"restricted"_s, u"7"_s},
       textPart("title", "Plan \"\xC3\x84\"; x") + textPart("speaker_names", "Ann, Bob") +
           textPart("visibility", "organisation") + textPart("confidentiality", "restricted") +
           textPart("team_id", "7")},
      {"empty but present values are sent empty",
       {u"T"_s, u""_s, u""_s, u""_s, u""_s},
       textPart("title", "T") + textPart("visibility", "") + textPart("confidentiality", "") +
           textPart("team_id", "")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(multipartTail("B", c.fields), "\r\n" + c.parts + "--B--\r\n") << c.what;
}

TEST(MultipartBody, BoundaryIsVeltoAndAFreshUpperCaseUuid) {
  // "Velto-" plus a UUID in upper-case hex digits grouped 8-4-4-4-12, anchored at both ends so
  // nothing else may surround it.
  const QRegularExpression form(u"^Velto-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
  const QByteArray first = newBoundary();
  EXPECT_TRUE(form.match(QString::fromLatin1(first)).hasMatch()) << first.toStdString();
  // Two calls in a row must differ, so each body gets its own boundary.
  EXPECT_NE(first, newBoundary());
}

class MultipartDevice : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path = dir.filePath(u"velto-a.m4a"_s);
  QByteArray data = [] {
    QByteArray bytes(100000, Qt::Uninitialized);
    // The byte pattern shifts at every 256-byte block, so a chunk read from a wrong offset doesn't
    // match by accident.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
  }();
  void SetUp() override { test::writeFile(path, data); }
};

TEST_F(MultipartDevice, ReadsHeadFileAndTailInAnyChunkSize) {
  // Chunk sizes run from one byte to more than the whole body, so reads cross the head/file and
  // file/tail seams at many points.
  for (const qint64 chunk : {1, 3, 4096, 65536, 1 << 20}) {
    auto body = MultipartBody::open(path, "HEAD", "TAIL!");
    ASSERT_TRUE(body);
    // size() is the sum of the three pieces: 4 + 100000 + 5 = 100009.
    EXPECT_EQ(body->size(), 4 + data.size() + 5);
    QByteArray all;
    while (!body->atEnd()) {
      const QByteArray piece = body->read(chunk);
      // Every read before atEnd must return something, so the loop can't spin on empty reads.
      ASSERT_FALSE(piece.isEmpty()) << chunk;
      all += piece;
    }
    EXPECT_EQ(all, "HEAD" + data + "TAIL!") << chunk;
  }
}

TEST_F(MultipartDevice, SeeksAnywhereSoARetriedSendStartsOver) {
  auto body = MultipartBody::open(path, "HEAD", "TAIL");
  ASSERT_TRUE(body);
  const QByteArray whole = "HEAD" + data + "TAIL";
  // Positions lie inside the head, exactly on the head/file seam, inside the file and near the
  // end; at size-1 the 10-byte read is cut to one byte.
  for (const qint64 at : {qint64(0), qint64(2), qint64(4), qint64(5000), whole.size() - 6, whole.size() - 1}) {
    ASSERT_TRUE(body->seek(at));
    EXPECT_EQ(body->read(10), whole.mid(at, 10)) << at;
  }
  // reset() goes back to offset 0, and readAll must give the whole body again, as a resent request
  // needs.
  ASSERT_TRUE(body->reset());
  EXPECT_EQ(body->readAll(), whole);
}

TEST_F(MultipartDevice, MissingFileCannotBeOpened) {
  EXPECT_FALSE(MultipartBody::open(dir.filePath(u"gone.m4a"_s), "H", "T"));
  EXPECT_FALSE(MultipartBody::open(dir.path(), "H", "T"));  // a directory is not a recording
}

TEST_F(MultipartDevice, AFileThatShrinksFailsTheReadInsteadOfSendingShortData) {
  auto body = MultipartBody::open(path, "HEAD", "TAIL");
  ASSERT_TRUE(body);
  // The file is cut to 10 bytes after the device was opened. Offset 100 then lies past what is
  // left, and the read must return nothing rather than fewer bytes.
  QFile::resize(path, 10);
  ASSERT_TRUE(body->seek(100));
  EXPECT_EQ(body->read(100), QByteArray());
}

}  // namespace
}  // namespace velto
