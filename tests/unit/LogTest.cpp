/*
 * Tests the logging setup: each component's category name shares one prefix, debug output is off
 * by default, and values wrapped in VELTO_PRIVATE are redacted unless VELTO_LOG_PRIVATE is 1. A
 * LogCapture turns debug on while it exists and collects lines logged from other threads.
 */
#include "platform/Log.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <thread>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(Log, CategoriesAreNamedPerComponent) {
  const QList<std::pair<const QLoggingCategory&, const char*>> categories{
      {lcAppDelegate(), "AppDelegate"},   {lcTray(), "Tray"},
      {lcConfig(), "Config"},             {lcDeviceLinker(), "DeviceLinker"},
      {lcOrgSettings(), "OrgSettings"},   {lcAudioCapture(), "AudioCapture"},
      {lcSystemAudio(), "SystemAudio"},   {lcRecordingSession(), "RecordingSession"},
      {lcUploader(), "Uploader"},         {lcUploadManager(), "UploadManager"}};
  // categoryName() returns a C string, so it is turned into a QString before being compared with
  // the prefix plus the component name.
  for (const auto& [category, name] : categories)
    EXPECT_EQ(QString::fromLatin1(category.categoryName()), u"com.velto.meet."_s + QLatin1String(name));
}

TEST(Log, DebugIsOffUnlessEnabled) {
  EXPECT_FALSE(lcConfig().isDebugEnabled());
  EXPECT_TRUE(lcConfig().isInfoEnabled());
  EXPECT_TRUE(lcConfig().isCriticalEnabled());
  test::LogCapture log;
  // Creating a capture enables debug on the category, so tests can see lines at every level.
  EXPECT_TRUE(lcConfig().isDebugEnabled());
}

TEST(Log, PrivateValuesAreRedactedUnlessAskedFor) {
  test::ScopedEnvironment environment;
  // Only the value 1 shows private values; unset, 0 and yes all keep <private>.
  for (const auto& [setting, expected] :
       QList<std::pair<std::optional<QString>, QString>>{{std::nullopt, u"<private>"_s},
                                                         {u"0"_s, u"<private>"_s},
                                                         {u"yes"_s, u"<private>"_s},
                                                         {u"1"_s, u"ann@example.com"_s}}) {
    // The variable changes between messages, so it can't be read just once when the process
    // starts.
    if (setting) environment.set("VELTO_LOG_PRIVATE", *setting);
    else environment.unset("VELTO_LOG_PRIVATE");
    test::LogCapture log;
    // log::flag(true) is printed in clear; only the wrapped email is redacted.
    qCInfo(lcUploadManager, "Uploading for %s done=%s", VELTO_PRIVATE(u"ann@example.com"_s), log::flag(true));
    EXPECT_TRUE(log.contains(QtInfoMsg, u"com.velto.meet.UploadManager"_s, u"Uploading for "_s + expected + u" done=true"_s))
        << log.dump().toStdString();
  }
}

TEST(Log, CaptureSeesLinesFromOtherThreads) {
  test::LogCapture log;
  std::thread worker([] { qCCritical(lcAudioCapture, "from %s", "a worker"); });
  // Joining first makes sure the worker's line has been logged before the check.
  worker.join();
  EXPECT_TRUE(log.contains(QtCriticalMsg, u"com.velto.meet.AudioCapture"_s, u"from a worker"_s));
}

}  // namespace
}  // namespace velto
