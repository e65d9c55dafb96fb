// The list of recordings not on the service yet, as the recordings folders
// hold it: records beside the files, round trips, bad records, recordings
// ended by a crash, and files without a record.
#include "app/RecordingStore.h"

#include "audio/ffmpeg/AacFileWriter.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using Status = SavedRecording::Status;

// Title maker passed to waiting(). A file without a usable record is offered as "Meeting at " plus
// its ISO time, which lets tests tell a made-up title from a kept one.
QString titleAt(const QDateTime& at) { return u"Meeting at "_s + at.toString(Qt::ISODate); }

// Fixture: a store over one temporary folder, plus helpers that write real AAC files and full
// records.
class RecordingStoreTest : public testing::Test {
 protected:
  // A real recording holding `seconds` of a tone, or none at all.
  QString recordingFile(const QString& name, double seconds = 1.0) {
    const QString path = dir.filePath(name);
    auto writer = AacFileWriter::create(path);
    EXPECT_TRUE(writer.has_value());
    // At 16000 samples per second, 1.5 s gives 24000 samples. A duration of 0 gives an empty
    // vector, so nothing is written and the file holds no audio.
    std::vector<float> tone(std::size_t(seconds * 16000));
    // A 440 Hz sine at amplitude 0.3.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    if (!tone.empty()) {
      EXPECT_TRUE((*writer)->write(tone));
    }
    return path;
  }
  SavedRecording details(const QString& path, Status status) const {
    // The title holds a quote and a backslash, so saving must escape them. The start time has
    // milliseconds (…123), so they must survive the round trip. Only a failed status carries a
    // message.
    return SavedRecording{path,          u"Weekly \"sync\" \\ plan"_s, u"Ann, Bob"_s, u"team"_s, u"internal"_s,
                          u"team-eng"_s, TimePoint(std::chrono::milliseconds(1765000000123)), status,
                          status == Status::failed ? u"Server error 500: oops"_s : QString()};
  }
  // busy lists files being recorded, which waiting() leaves out.
  QList<SavedRecording> waiting(const QStringList& busy = {}) const { return store.waiting(busy, titleAt); }

  QTemporaryDir dir;
  // The store takes a list of folders to look in.
  RecordingStore store{{dir.path()}};
};

TEST_F(RecordingStoreTest, ARecordRoundTripsWithEveryDetailAndIsPrivate) {
  for (Status status : {Status::recording, Status::waiting, Status::failed, Status::uploaded}) {
    // The same path is used for every status, so each save overwrites the record before.
    const QString path = dir.filePath(u"velto-A.m4a"_s);
    SavedRecording saved = details(path, status);
    ASSERT_TRUE(store.save(saved));
    EXPECT_EQ(store.load(path), saved);
    // None chosen stays none.
    saved.visibility.reset();
    saved.confidentiality.reset();
    saved.teamID.reset();
    ASSERT_TRUE(store.save(saved));
    EXPECT_EQ(store.load(path), saved);
  }
  // Masking with 0x7777 keeps only the permission bits. The record must be readable and writable
  // by its owner alone.
  EXPECT_EQ(QFileInfo(dir.filePath(u"velto-A.toml"_s)).permissions() & 0x7777,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(RecordingStoreTest, WaitingAndFailedRecordingsAreOfferedOldestFirstAndOthersAreNot) {
  SavedRecording later = details(recordingFile(u"velto-B.m4a"_s), Status::failed);
  // This recording starts five minutes later but is saved first, so the offered order must follow
  // startedAt, not the order of saving.
  later.startedAt += std::chrono::minutes(5);
  ASSERT_TRUE(store.save(later));
  const SavedRecording earlier = details(recordingFile(u"velto-A.m4a"_s), Status::waiting);
  ASSERT_TRUE(store.save(earlier));
  // Uploaded and recording records are both left out. The recording one is also passed as busy
  // below.
  ASSERT_TRUE(store.save(details(recordingFile(u"velto-C.m4a"_s), Status::uploaded)));  // kept after its upload
  ASSERT_TRUE(store.save(details(recordingFile(u"velto-D.m4a"_s), Status::recording)));
  // A file without the velto- name and without a record is not offered, unlike the velto-X files
  // without a record further down.
  test::writeFile(dir.filePath(u"notes.m4a"_s), "not one of ours");

  EXPECT_EQ(waiting({dir.filePath(u"velto-D.m4a"_s)}), (QList<SavedRecording>{earlier, later}))
      << "the one being recorded is not offered";
}

// A crash or a logout mid-recording leaves the record saying "recording": the
// file decides whether there is a meeting to offer. Files of ours without a
// usable record are offered under a title made from the file's time.
TEST_F(RecordingStoreTest, RecordingsEndedByACrashAndFilesWithoutAUsableRecordAreOfferedWhenTheyHoldAudio) {
  struct Case {
    const char* name;
    double seconds;              // audio in the file; 0: a file that holds none
    std::optional<QByteArray> record;  // nothing: no record at all
    bool offered;
    bool keepsItsDetails;
  };
  // A record left by an interrupted recording: its status is still recording, and its title and
  // speakers are to be kept if the file holds audio.
  const QByteArray interrupted = "format = \"1\"\nstatus = \"recording\"\ntitle = \"Standup\"\nspeakers = \"Ann\"\n"
                                 "started_at = \"2025-12-06T05:46:40.123Z\"\n";
  const Case cases[] = {
      {"ended by a crash, with audio", 1.5, interrupted, true, true},
      {"ended by a crash before any audio", 0, interrupted, false, false},
      {"no record (an older version)", 1.5, std::nullopt, true, false},
      {"no record, no audio", 0, std::nullopt, false, false},
      {"a record that is not UTF-8", 1.5, QByteArray("format = \"1\"\nstatus = \"waiting\"\ntitle = \"\xff\xfe\"\n"), true, false},
      {"an incomplete record", 1.5, QByteArray("format = \"1\"\nstatus = \"shelved\"\n"), true, false},
      {"garbage", 1.5, QByteArray("\x01\x02 = = ="), true, false},
      {"a start past the clock's range", 1.5,
       QByteArray("format = \"1\"\nstatus = \"waiting\"\nstarted_at = \"4050-01-01T00:00:00.000Z\"\n"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case reuses the same name, which is why the file, its record and any .broken copy are
    // removed at the end of each pass.
    const QString path = recordingFile(u"velto-X.m4a"_s, c.seconds);
    // recordPath gives the record file kept beside the recording, which the tests write by hand.
    if (c.record) test::writeFile(RecordingStore::recordPath(path), *c.record);
    // The capture starts before waiting() so the deletion message is caught.
    test::LogCapture log;
    const QList<SavedRecording> found = waiting();
    if (!c.offered) {
      EXPECT_TRUE(found.isEmpty());
      // A file with no audio is removed together with its record, whatever the record said.
      EXPECT_FALSE(QFile::exists(path)) << "a recording without audio is deleted";
      EXPECT_FALSE(QFile::exists(RecordingStore::recordPath(path)));
      EXPECT_TRUE(log.messages(u"com.velto.meet.RecordingStore"_s).join(u'\n').contains(u"held no audio and was deleted"_s));
      continue;
    }
    ASSERT_EQ(found.size(), 1);
    // Offered paths are absolute, whatever path the file was created with.
    EXPECT_EQ(found[0].filePath, QFileInfo(path).absoluteFilePath());
    // Interrupted and recordless files alike come back as waiting.
    EXPECT_EQ(found[0].status, Status::waiting);
    if (c.keepsItsDetails) {
      EXPECT_EQ(found[0].title, u"Standup"_s);
      EXPECT_EQ(found[0].speakers, u"Ann"_s);
    } else {
      // The made-up title uses the file's birth time where the file system gives one, else its
      // modification time.
      EXPECT_EQ(found[0].title, titleAt(QFileInfo(path).birthTime().isValid() ? QFileInfo(path).birthTime()
                                                                             : QFileInfo(path).lastModified()));
    }
    // waiting() has rewritten the record, so loading it now returns the same entry without probing
    // the file again.
    EXPECT_EQ(store.load(path), found[0]) << "probed once: its record now says waiting";
    if (c.record && !c.keepsItsDetails) {
      // The unreadable record is moved to a .broken file byte for byte before a new one is
      // written.
      EXPECT_EQ(test::readFile(RecordingStore::recordPath(path) + u".broken"_s), *c.record)
          << "an unreadable record is kept aside, not written over";
    }
    QFile::remove(path);
    QFile::remove(RecordingStore::recordPath(path));
    QFile::remove(RecordingStore::recordPath(path) + u".broken"_s);
  }
}

// A record keeps what it holds: long details, and what a newer version
// wrote (its format and fields this one does not know) through a save.
TEST_F(RecordingStoreTest, ARecordKeepsWhatItHolds) {
  const QString path = recordingFile(u"velto-L.m4a"_s);
  SavedRecording saved = details(path, Status::waiting);
  // 24000 characters of three UTF-8 bytes each make the 72,000 bytes.
  saved.title = QString(24000, QChar(0x4F1A));  // 72,000 bytes of UTF-8
  saved.speakers = QString(140000, u'a');
  ASSERT_TRUE(store.save(saved));
  // 72,000 + 140,000 = 212,000 bytes, more than the 204,800 checked here.
  EXPECT_GT(QFileInfo(RecordingStore::recordPath(path)).size(), 200 * 1024);
  EXPECT_EQ(store.load(path), saved);
  EXPECT_EQ(waiting(), QList<SavedRecording>{saved});

  const QString newer = recordingFile(u"velto-N.m4a"_s);
  // format 7 and the agenda key are both unknown to this version. The record must still load, and
  // both must survive a save.
  test::writeFile(RecordingStore::recordPath(newer),
                  "format = \"7\"\nstatus = \"waiting\"\ntitle = \"Planning\"\nspeakers = \"Ann\"\n"
                  "started_at = \"2025-12-06T05:46:40.123Z\"\nteam_id = \"t-1\"\nagenda = \"Q3, hiring\"\n");
  std::optional<SavedRecording> read = store.load(newer);
  ASSERT_TRUE(read) << "read for the fields it knows";
  EXPECT_EQ(read->title, u"Planning"_s);
  EXPECT_EQ(read->teamID, u"t-1"_s);
  // Changing the status and message forces a real rewrite of the record, which is what the checks
  // below inspect.
  read->status = Status::failed;
  read->message = u"Server error 500: oops"_s;
  ASSERT_TRUE(store.save(*read));
  const QByteArray written = test::readFile(RecordingStore::recordPath(newer));
  EXPECT_TRUE(written.contains("format = \"7\"")) << written.toStdString();
  EXPECT_TRUE(written.contains("agenda = \"Q3, hiring\"")) << written.toStdString();
  EXPECT_EQ(store.load(newer), read);

  // 1024 × 1024 + 1 = 1,048,577 bytes, one past a mebibyte, is refused outright.
  test::writeFile(RecordingStore::recordPath(path), QByteArray(1024 * 1024 + 1, 'x'));
  EXPECT_EQ(store.load(path), std::nullopt) << "over a megabyte is no record of ours";
}

TEST_F(RecordingStoreTest, ARecordWhoseRecordingIsGoneIsForgotten) {
  const QString path = dir.filePath(u"velto-gone.m4a"_s);
  // A record is saved but no audio file is created at its path.
  ASSERT_TRUE(store.save(details(path, Status::failed)));
  EXPECT_TRUE(waiting().isEmpty());
  // The orphaned record is deleted rather than merely skipped.
  EXPECT_FALSE(QFile::exists(RecordingStore::recordPath(path)));
}

TEST_F(RecordingStoreTest, LooksInEveryFolderItIsGivenAndDiscardDeletesFileAndRecord) {
  QTemporaryDir other;
  // dir is given twice, yet the expected list holds each recording once.
  const RecordingStore both({dir.path(), other.path(), dir.path()});
  const SavedRecording here = details(recordingFile(u"velto-1.m4a"_s), Status::waiting);
  ASSERT_TRUE(both.save(here));
  SavedRecording there = here;
  there.filePath = other.filePath(u"velto-2.m4a"_s);
  // Copying the audio gives the second recording real sound, so it is offered.
  QFile::copy(here.filePath, there.filePath);
  // One second later, so "there" sorts after "here".
  there.startedAt += std::chrono::seconds(1);
  ASSERT_TRUE(both.save(there));
  EXPECT_EQ(both.waiting({}, titleAt), (QList<SavedRecording>{here, there}));

  both.discard(there.filePath);
  EXPECT_FALSE(QFile::exists(there.filePath));
  EXPECT_FALSE(QFile::exists(RecordingStore::recordPath(there.filePath)));
  EXPECT_EQ(both.waiting({}, titleAt), QList<SavedRecording>{here});
}

// A recording waits wherever it was made: the folder changed in Settings, a
// re-link that rewrote it, a configuration that names none any more. A
// folder that no longer exists leaves the index.
TEST_F(RecordingStoreTest, ARecordingWaitsWhereverItWasMade) {
  QTemporaryDir data, madeIn, configuredNow;
  // The index lies in a subfolder that does not exist yet, so saving must create it.
  const QString index = data.filePath(u"velto/recording-folders.json"_s);  // the data folder is not there yet
  const RecordingStore then({madeIn.path()}, index);
  // The ../ path puts the file inside madeIn through dir.filePath.
  SavedRecording made = details(recordingFile(u"../"_s + QFileInfo(madeIn.path()).fileName() + u"/velto-M.m4a"_s),
                                Status::recording);
  // The path is made absolute because waiting() returns absolute paths.
  made.filePath = QFileInfo(made.filePath).absoluteFilePath();
  ASSERT_TRUE(then.save(made));
  // The record is saved twice, first as recording and then as failed, and the second save
  // overwrites the first.
  made.status = Status::failed;
  ASSERT_TRUE(then.save(made));

  // A store configured with another folder but the same index still finds the recording where it
  // was made.
  const RecordingStore now({configuredNow.path()}, index);
  EXPECT_EQ(now.waiting({}, titleAt), QList<SavedRecording>{made}) << "found in the folder it was made in";
  // A store given no index path sees only its configured folder.
  EXPECT_EQ(RecordingStore({configuredNow.path()}).waiting({}, titleAt), QList<SavedRecording>{})
      << "without the index it would be lost";

  ASSERT_TRUE(QDir(madeIn.path()).removeRecursively());
  test::LogCapture log;
  EXPECT_TRUE(now.waiting({}, titleAt).isEmpty());
  EXPECT_TRUE(log.messages(u"com.velto.meet.RecordingStore"_s).join(u'\n').contains(u"no longer exists"_s));
  // The index is rewritten without the removed folder's name.
  EXPECT_FALSE(test::readFile(index).contains(QFileInfo(madeIn.path()).fileName().toUtf8()));
}

}  // namespace
}  // namespace velto
