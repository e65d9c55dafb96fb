// Who is on a call, from the audio server's recording streams over time.
#include "audio/CallRules.h"
#include "config/Timing.h"

#include <gtest/gtest.h>

namespace velto {
namespace {
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = CallRules::Clock;

// Builds a stream with only its application name and binary set; each case below then sets the one
// flag it tests.
RecordingStream app(const QString& name, const QString& binary = {}) { return {name, binary}; }

// Each case: the lists the server gives, at seconds from the start; the
// calls there are at the end.
TEST(CallRules, OnlyAnotherApplicationsMicrophoneStreamThatLastsIsACall) {
  // Each of these five streams carries one flag that keeps it from being a call, so each has its
  // own case expecting no call even after 10 s.
  RecordingStream monitor = app(u"OBS"_s);
  monitor.fromMonitor = true;
  RecordingStream meter = app(u"Volume Control"_s);
  meter.levelMeter = true;
  RecordingStream ours = app(u"Velto"_s);
  ours.ours = true;
  RecordingStream plumbing = app({});
  plumbing.server = true;
  RecordingStream paused = app(u"Zoom"_s);
  paused.corked = true;
  using Seen = std::pair<double, std::optional<QList<RecordingStream>>>;
  struct Case {
    const char* name;
    std::vector<Seen> seen;
    double at;
    QStringList calls;
  };
  // An empty list: the server reports no recording streams, which ends a call.
  const QList<RecordingStream> none;
  // The threshold sits between 2.9 s and 3 s. In the notification case Zoom appears at 0, is gone
  // at 1 and is back at 1.5; at 4 s only 2.5 s have passed since it returned, so the gap restarts
  // the count and there is no call.
  const Case cases[] = {
      {"a microphone stream for 3 s", {{0, QList{app(u"Zoom"_s)}}}, 3, {u"Zoom"_s}},
      {"not yet at 2.9 s", {{0, QList{app(u"Zoom"_s)}}}, 2.9, {}},
      {"gone within 3 s: a notification sound", {{0, QList{app(u"Zoom"_s)}}, {1, none}, {1.5, QList{app(u"Zoom"_s)}}}, 4, {}},
      {"from a monitor", {{0, QList{monitor}}}, 10, {}},
      {"a level meter", {{0, QList{meter}}}, 10, {}},
      {"our own", {{0, QList{ours}}}, 10, {}},
      {"the audio server's own (a remapped microphone)", {{0, QList{plumbing}}}, 10, {}},
      {"paused by its application", {{0, QList{paused}}}, 10, {}},
      {"two applications, the first first", {{0, QList{app(u"Teams"_s)}}, {1, QList{app(u"Zoom"_s), app(u"Teams"_s)}}}, 5,
       {u"Teams"_s, u"Zoom"_s}},
      {"two streams of one browser are one call",
       {{0, QList{app(u"Firefox"_s, u"firefox"_s), app(u"Firefox"_s, u"firefox"_s)}}}, 3, {u"Firefox"_s}},
      {"the audio server restarts mid-call", {{0, QList{app(u"Zoom"_s)}}, {5, std::nullopt}}, 8, {u"Zoom"_s}},
      {"the call app ends", {{0, QList{app(u"Zoom"_s)}}, {5, none}}, 8, {}},
  };
  const Clock::time_point start{};
  // Fractional seconds pass through duration<double> so that values such as 2.9 s reach the
  // clock's own tick.
  const auto at = [&](double seconds) { return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)); };
  for (const Case& c : cases) {
    // A fresh CallRules for each case, so no stream seen in one case is remembered in the next.
    CallRules rules;
    for (const auto& [when, streams] : c.seen) rules.see(streams, at(when));
    // The list is compared in order: Teams, seen first, comes before Zoom.
    EXPECT_EQ(rules.calls(at(c.at)), c.calls) << c.name;
  }
}

TEST(CallRules, NamesTheApplicationAsItsUserDoes) {
  // A known binary or application gives a tidied name, an unknown application name is kept as it
  // is, the binary is used when no application name is given, and with neither there is a generic
  // name.
  const std::pair<RecordingStream, QString> cases[] = {
      {app(u"ZOOM VoiceEngine"_s, u"zoom"_s), u"Zoom"_s},
      {app(u"Chromium input"_s, u"chromium"_s), u"Chromium"_s},
      {app(u"Chromium input"_s), u"Chromium"_s},
      {app(u"Jitsi Meet"_s), u"Jitsi Meet"_s},
      {app({}, u"linphone"_s), u"linphone"_s},
      {app({}), u"An application"_s},
  };
  for (const auto& [stream, name] : cases) EXPECT_EQ(CallRules::nameOf(stream), name) << stream.application.toStdString();
}

TEST(CallRules, SaysWhenAStreamOnItsWayBecomesACall) {
  CallRules rules;
  const Clock::time_point start{};
  rules.see(QList{app(u"Zoom"_s)}, start);
  // One second in, the next change is when the stream has lasted timing().callMinimum, counted
  // from its first sighting.
  EXPECT_EQ(rules.nextChange(start + 1s), start + timing().callMinimum);
  EXPECT_EQ(rules.nextChange(start + timing().callMinimum), std::nullopt) << "already a call";
}

}  // namespace
}  // namespace velto
