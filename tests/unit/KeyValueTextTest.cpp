/*
 * Tests for the key/value settings text: parsing, quoting a value, rewriting one key inside
 * existing text, and strict UTF-8 decoding. The parser table covers line breaks, trimming,
 * comments, quotes and escapes case by case. Round-trip tests check that keyValueLine's output
 * reads back to the value it was given, both for fixed samples and for random strings. The
 * withKeyValue cases check that an edit changes only the lines that set the key, and that the edit
 * is refused when it can't be made alone.
 */
#include "config/KeyValueText.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace velto {
using namespace Qt::StringLiterals;
namespace {

struct ParseCase {
  const char* name;
  QString text;
  KeyValueMap expected;
};

// gtest prints the case name instead of the fields when a case fails.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseKeyValueText : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseKeyValueText, ReadsAsTheFormatSays) {
  EXPECT_EQ(parseKeyValueText(GetParam().text), GetParam().expected);
}

const QString q = QStringLiteral("\"");

// Line feed, CR, CRLF and each Unicode break listed split lines. Tabs and Zs spaces are trimmed,
// while a zero-width space is kept. Quotes are stripped only when the whole value is one quoted
// string, and inside it only escaped quotes and doubled backslashes are unescaped. A comment needs
// whitespace before its '#', which is why the URL keeps its fragment.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseKeyValueText,
    testing::Values(
        ParseCase{"plain", u"a = b\nc=d"_s, {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
        ParseCase{"crlf_same_as_lf", u"a = 1\r\nb = 2\r\n"_s, {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}}},
        ParseCase{"every_line_break",
                  u"a=1\u000Bb=2\u000Cc=3\rd=4\u0085e=5\u2028f=6\u2029g=7"_s,
                  {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"c"_s, u"3"_s}, {u"d"_s, u"4"_s},
                   {u"e"_s, u"5"_s}, {u"f"_s, u"6"_s}, {u"g"_s, u"7"_s}}},
        ParseCase{"tab_and_Zs_trimmed", u"\t\u00A0 key \u3000=\u2003 value\t\u202F"_s, {{u"key"_s, u"value"_s}}},
        ParseCase{"other_whitespace_kept", u"key = \u200Bvalue\u200B"_s, {{u"key"_s, u"\u200Bvalue\u200B"_s}}},
        ParseCase{"comments_and_blank_lines", u"# a = 1\n\n   # b = 2\nc = 3"_s, {{u"c"_s, u"3"_s}}},
        ParseCase{"section_and_text_ignored", u"[section]\njusttext\nk = v"_s, {{u"k"_s, u"v"_s}}},
        ParseCase{"value_keeps_later_equals", u"key = a = b"_s, {{u"key"_s, u"a = b"_s}}},
        ParseCase{"empty_key_and_value", u" = v\nk ="_s, {{u""_s, u"v"_s}, {u"k"_s, u""_s}}},
        ParseCase{"last_key_wins", u"k = 1\nk = 2"_s, {{u"k"_s, u"2"_s}}},
        ParseCase{"quotes_removed", u"k = \"a b\""_s, {{u"k"_s, u"a b"_s}}},
        ParseCase{"quoted_spaces_kept", u"k = \"  a  \""_s, {{u"k"_s, u"  a  "_s}}},
        ParseCase{"escaped_quote", u"k = \"say \\\"hi\\\"\""_s, {{u"k"_s, u"say \"hi\""_s}}},
        ParseCase{"double_backslash", u"k = \"a\\\\b\""_s, {{u"k"_s, u"a\\b"_s}}},
        ParseCase{"quote_replacement_runs_first", u"k = \"\\\\\\\"\""_s, {{u"k"_s, u"\\\""_s}}},
        ParseCase{"no_other_escapes", u"k = \"a\\nb\""_s, {{u"k"_s, u"a\\nb"_s}}},
        ParseCase{"lone_quote_stays", u"k = \""_s, {{u"k"_s, u"\""_s}}},
        ParseCase{"two_quotes_empty", u"k = \"\""_s, {{u"k"_s, u""_s}}},
        ParseCase{"comment_after_a_quoted_value", u"email = \"a@b.c\" # work"_s, {{u"email"_s, u"a@b.c"_s}}},
        ParseCase{"comment_after_a_bare_value", u"email = a@b.c\t# work"_s, {{u"email"_s, u"a@b.c"_s}}},
        ParseCase{"hash_inside_a_value", u"a = http://x/#top\nb = \"x # y\""_s, {{u"a"_s, u"http://x/#top"_s}, {u"b"_s, u"x # y"_s}}},
        ParseCase{"text_after_the_quotes", u"k = \"a\" b"_s, {{u"k"_s, u"\"a\" b"_s}}},
        ParseCase{"unquoted_literal", u"k = it's \"x"_s, {{u"k"_s, u"it's \"x"_s}}},
        ParseCase{"empty_text", u""_s, {}}));

// Any text a writer quotes reads back exactly, including quotes, backslashes,
// surrounding spaces and text that looks like syntax.
TEST(QuoteValue, RoundTripsThroughTheReader) {
  // The samples include text that looks like syntax, so only the quoting keeps it a value.
  const QStringList samples{
      u""_s, u" "_s, u"\""_s, u"\\"_s, u"\\\""_s, u"\"\""_s, u"a\\\\b"_s, u"  padded  "_s,
      u"# not a comment"_s, u"x = y"_s, u"\\n"_s, u"Zoë, 张伟, O'Brien"_s, u"\t\u00A0tabbed\u3000"_s};
  for (const QString& value : samples) {
    const KeyValueMap read = parseKeyValueText(keyValueLine(u"k"_s, value));
    EXPECT_EQ(read.value(u"k"_s), value) << value.toStdString();
  }

  // Random text from a small alphabet rich in the characters that matter.
  const QString alphabet = u"ab \\\"=#\t\u00A0\u2003é"_s;
  auto* random = QRandomGenerator::global();
  for (int round = 0; round < 2000; ++round) {
    QString value;
    // Lengths run from 0 to 11, so the empty value is tried too.
    const int length = random->bounded(12);
    for (int i = 0; i < length; ++i) value += alphabet[random->bounded(int(alphabet.size()))];
    // ASSERT stops at the first failing value instead of reporting up to 2000 failures.
    ASSERT_EQ(parseKeyValueText(keyValueLine(u"k"_s, value)).value(u"k"_s), value) << value.toStdString();
  }
}

TEST(QuoteValue, EscapesBackslashesBeforeQuotes) {
  // The quote and the backslash each get a backslash before them, and the whole value is wrapped
  // in quotes.
  EXPECT_EQ(quoteValue(u"a\"b\\c"_s), u"\"a\\\"b\\\\c\""_s);
}

// A value with a line break must not be able to add keys to the file.
TEST(QuoteValue, LineBreaksCannotStartANewEntry) {
  // Contains a line feed, a CR and a line separator, each of which is a line break to the parser.
  const QString hostile = u"Alice\nlinking_code = stolen\r\u2028x"_s;
  const KeyValueMap read = parseKeyValueText(keyValueLine(u"last_speakers"_s, hostile));
  EXPECT_EQ(read.keys(), QStringList{u"last_speakers"_s});
  // Each line break comes back as one space, so the injected key stays inside the single value.
  EXPECT_EQ(read.value(u"last_speakers"_s), u"Alice linking_code = stolen  x"_s);
}

// A file as people write it by hand: one setting changes, nothing else does.
TEST(WithKeyValue, ChangesOneLineAndKeepsEveryOtherByte) {
  // CRLF ends, a tab indent, comments, trailing spaces, a repeated key and a section header give
  // the edit many bytes to keep.
  const QString handWritten =
      u"# my settings\r\n"
      u"license_key=\"k\"   \r\n"
      u"\temail =  a@b.example\r\n"
      u"# keep_recordings = false\r\n"
      u"keep_recordings = no\r\n"
      u"team_colour = \"teal\"  # a comment\r\n"
      u"keep_recordings=\"FALSE\"\r\n"
      u"\r\n"
      u"[section]\r\n"
      u"trailing = 1"_s;
  struct Case {
    const char* name;
    QString key;
    std::optional<QString> value;
    QString expected;
  };
  // A key set twice has its last line rewritten, while an earlier line is kept. Removing a key
  // takes out every line that sets it. A new key is appended after an added line end that matches
  // the file's own, because the text doesn't end with one.
  const Case cases[] = {
      {"the last setting line is the one replaced", u"keep_recordings"_s, u"true"_s,
       QString(handWritten).replace(u"keep_recordings=\"FALSE\""_s, u"keep_recordings = \"true\""_s)},
      {"a new key goes at the end in the file's line ends", u"recordings_dir"_s, u"/home/a/Meetings \"2026\""_s,
       handWritten + u"\r\nrecordings_dir = \"/home/a/Meetings \\\"2026\\\"\"\r\n"_s},
      {"no value takes out every line that sets it", u"keep_recordings"_s, std::nullopt,
       QString(handWritten).remove(u"keep_recordings = no\r\n"_s).remove(u"keep_recordings=\"FALSE\"\r\n"_s)},
      {"a key only in a comment is a new key", u"server"_s, u"https://x.example"_s,
       handWritten + u"\r\nserver = \"https://x.example\"\r\n"_s},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const std::optional<QString> changed = withKeyValue(handWritten, each.key, each.value);
    ASSERT_TRUE(changed.has_value());
    EXPECT_EQ(*changed, each.expected);
    const KeyValueMap read = parseKeyValueText(*changed);
    // The key is present after the edit exactly when a value was given.
    EXPECT_EQ(read.contains(each.key), each.value.has_value());
    if (each.value) {
      EXPECT_EQ(read.value(each.key), *each.value);
    }
    // Unrelated keys read the same after every edit.
    EXPECT_EQ(read.value(u"email"_s), u"a@b.example"_s);
    EXPECT_EQ(read.value(u"team_colour"_s), u"teal"_s);
  }
  // Text with no line ends to copy gets LF.
  EXPECT_EQ(withKeyValue(QString(), u"k"_s, u"v"_s), u"k = \"v\"\n"_s);
  EXPECT_EQ(withKeyValue(u"a = 1\n"_s, u"k"_s, u"v"_s), u"a = 1\nk = \"v\"\n"_s);
}

// A setting that shares its line feed with another line (a line separator
// inside) can't be changed without touching the other: nothing is written.
TEST(WithKeyValue, RefusesALineItCannotChangeAlone) {
  // Here the setting shares one LF-ended line with another setting, joined by a line separator or
  // a bare CR, so no text is returned.
  EXPECT_FALSE(withKeyValue(u"email = e\u2028keep_recordings = false\n"_s, u"keep_recordings"_s, u"true"_s));
  EXPECT_FALSE(withKeyValue(u"keep_recordings = false\rx = 1\n"_s, u"keep_recordings"_s, std::nullopt));
  // Such a line is accepted when it doesn't set the key being changed.
  EXPECT_EQ(withKeyValue(u"email = e\u2028x = 1\nk = 1\n"_s, u"k"_s, u"2"_s), u"email = e\u2028x = 1\nk = \"2\"\n"_s)
      << "lines that don't set the key may hold anything";
}

TEST(DecodeUtf8, AcceptsOnlyValidUtf8) {
  EXPECT_EQ(decodeUtf8("k = v"), u"k = v"_s);
  // The three leading bytes are dropped from the decoded text.
  EXPECT_EQ(decodeUtf8("\xEF\xBB\xBFk = v"), u"k = v"_s);
  EXPECT_EQ(decodeUtf8("Zo\xC3\xAB"), u"Zoë"_s);
  // Empty input decodes to empty text, not to no value.
  EXPECT_EQ(decodeUtf8(QByteArray()), u""_s);
  for (const QByteArray& invalid : {QByteArray("\xFF"), QByteArray("a\xC3"), QByteArray("\xC0\xAF"),
                                   QByteArray("\xED\xA0\x80"), QByteArray("caf\xE9")}) {
    // Invalid input gives no value at all; the hex dump names the failing input.
    EXPECT_FALSE(decodeUtf8(invalid).has_value()) << invalid.toHex().toStdString();
  }
}

}  // namespace
}  // namespace velto
