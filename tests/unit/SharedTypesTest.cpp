/*
 * Tests small shared helpers: duration text, the default meeting title in local time, the mapping
 * between menu indexes and service values, the default org settings, the position of each app
 * state in its variant, and new recording file names.
 */
#include "audio/ProcessingFormat.h"
#include "config/AppState.h"
#include "config/MenuValues.h"
#include "config/OrgSettings.h"
#include "service/DefaultTitle.h"
#include "ui/FormatDuration.h"

#include "support/TestEnvironment.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;

TEST(FormatDuration, MinutesBelowAnHourThenHours) {
  // Fractions are cut, not rounded (59.9 gives 00:59, 3599.99 gives 59:59); hours appear from 3600
  // on and may exceed two digits (360000 gives 100:00:00); negative and NaN give 00:00.
  const QList<std::pair<double, QString>> cases{
      {0, u"00:00"_s},       {59.9, u"00:59"_s},        {61, u"01:01"_s},         {3599, u"59:59"_s},
      {3599.99, u"59:59"_s}, {3600, u"01:00:00"_s},     {3661, u"01:01:01"_s},    {360000, u"100:00:00"_s},
      {-5, u"00:00"_s},      {qQNaN(), u"00:00"_s}};
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(formatDuration(seconds), expected) << seconds;
}

TEST(DefaultTitle, UsesLocalTimeWithTheFixedPattern) {
  test::ScopedEnvironment environment;
  environment.set("TZ", u"Europe/Berlin"_s);
  // tzset() makes the C library read TZ again after it was changed, so local time follows the
  // pinned zone.
  tzset();
  const QList<std::pair<QDateTime, QString>> cases{
      {QDateTime(QDate(2026, 3, 5), QTime(14, 7), QTimeZone("Europe/Berlin")), u"Meeting 2026-03-05 14:07"_s},
      {QDateTime(QDate(2026, 1, 1), QTime(0, 5, 59), QTimeZone("Europe/Berlin")), u"Meeting 2026-01-01 00:05"_s},
      // The same instant given in UTC is shown in the user's zone.
      {QDateTime(QDate(2026, 7, 1), QTime(22, 30), QTimeZone::utc()), u"Meeting 2026-07-02 00:30"_s}};
  // Seconds are dropped, not rounded: 00:05:59 becomes 00:05.
  for (const auto& [at, expected] : cases) EXPECT_EQ(defaultTitle(at), expected);
}

TEST(MenuValues, IndexesMapToServiceValues) {
  EXPECT_EQ(menuValueAt(visibilityChoices, 0), u"personal"_s);
  EXPECT_EQ(menuValueAt(visibilityChoices, 1), u"team"_s);
  EXPECT_EQ(menuValueAt(visibilityChoices, 2), u"organisation"_s);
  EXPECT_EQ(menuValueAt(confidentialityChoices, 0), u"internal"_s);
  EXPECT_EQ(menuValueAt(confidentialityChoices, 1), u"confidential"_s);
  EXPECT_EQ(menuValueAt(confidentialityChoices, 2), u"restricted"_s);
  // -1 and 3 lie just outside the three entries of each list and map to nullopt.
  for (int outside : {-1, 3}) {
    EXPECT_EQ(menuValueAt(visibilityChoices, outside), std::nullopt);
    EXPECT_EQ(menuValueAt(confidentialityChoices, outside), std::nullopt);
  }
  EXPECT_EQ(menuIndexOf(confidentialityChoices, u"restricted"_s), 2);
  // Lookup compares the exact value string, so the capitalised Team finds nothing.
  EXPECT_EQ(menuIndexOf(visibilityChoices, u"Team"_s), std::nullopt) << "titles are not values";
}

TEST(SharedTypes, DefaultsAndStateOrder) {
  EXPECT_EQ(OrgSettings{}, (OrgSettings{u"personal"_s, u"internal"_s}));
  const AppState initial = initialAppState();
  // The app starts in NotConfigured with a starting message.
  ASSERT_TRUE(std::holds_alternative<state::NotConfigured>(initial));
  EXPECT_EQ(std::get<state::NotConfigured>(initial).message, u"Starting..."_s);
  // The tray maps states to icons by this order.
  EXPECT_EQ(AppState(state::Linking{}).index(), 1u);
  // index() is the position of the type among the variant's alternatives, so reordering the state
  // types changes these numbers.
  EXPECT_EQ(AppState(state::Recording{}).index(), 3u);
  EXPECT_EQ(AppState(state::Ready{}).index(), 6u);
  EXPECT_EQ(AppState(state::Uploading{}).index(), 7u);
}

TEST(RecordingFileName, IsVeltoUpperCaseUuidM4a) {
  // A fixed prefix, an upper-case hyphenated UUID and the .m4a extension.
  const QRegularExpression pattern(u"^velto-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"_s);
  const QString first = newRecordingFileName();
  EXPECT_TRUE(pattern.match(first).hasMatch()) << first.toStdString();
  // Two calls must differ, so each call makes a new name.
  EXPECT_NE(first, newRecordingFileName());
}

}  // namespace
}  // namespace velto
