/*
 * Checks how a raw log line is turned into text fit to show. level_of reads the level field,
 * displayable drops control sequences and repairs the encoding, and entry joins the two and
 * redacts a secret. The two tables feed one parameterized test apiece, so a new input is a new
 * row. The length tests build their input at run time and state expected sizes through
 * kMaxMessageBytes and kCut, apart from a few sizes worked out by hand.
 */
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/core_log.h"
#include "util/utf8.h"

namespace quorvel::core_log {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::string_view_literals;

// Lossy conversion replaces malformed bytes, so text that comes back unchanged had none. A
// replacement character already in the text is valid itself and passes.
bool valid_utf8(const std::string& text) { return utf8::lossy(text) == text; }

struct LevelCase {
  std::string_view name;
  std::string_view line;
  // An empty optional means that no level field was recognised, which is also the answer for a
  // field with an empty value.
  std::optional<std::string> level;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LevelOf : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelOf, ReadsTheLevelField) {
  const auto& c = GetParam();
  EXPECT_EQ(level_of(c.line), c.level);
}

// The row names become test names, so they must be unique and made of letters and digits.
// TooLongForAWord holds 17 letters. In the row with escaped quotes the first level= sits inside
// msg, so the scan has to pass the \" pairs and reach the real field, giving "warning".
INSTANTIATE_TEST_SUITE_P(
    Cases, LevelOf,
    ::testing::Values(
        LevelCase{"Warning", R"(time="2026-12-14T12:00:00.123456789+08:00" level=warning msg="dial failed")",
                  "warning"},
        LevelCase{"Error", R"(time="2026-12-14T12:00:00+08:00" level=error msg="x")", "error"},
        LevelCase{"Debug", R"(time="t" level=debug msg="x")", "debug"},
        LevelCase{"Info", R"(time="t" level=info msg="x")", "info"},
        LevelCase{"FirstField", "level=error", "error"},
        LevelCase{"QuotedValue", R"(time="t" level="error" msg="x")", "error"},
        LevelCase{"UpperCaseIsLowered", R"(time="t" level=WARNING msg="x")", "warning"},
        LevelCase{"OtherWordsPassThrough", R"(time="t" level=fatal msg="x")", "fatal"},
        LevelCase{"TabSeparated", "time=t\tlevel=error\tmsg=x", "error"},
        LevelCase{"NoLevelField", "panic: runtime error: index out of range", std::nullopt},
        LevelCase{"EmptyValue", R"(time="t" level= msg="x")", std::nullopt},
        LevelCase{"NotAWord", R"(time="t" level=warn1ng msg="x")", std::nullopt},
        LevelCase{"TooLongForAWord", "level=abcdefghijklmnopq", std::nullopt},
        LevelCase{"OnlyTheWholeKeyCounts", R"(loglevel=error xlevel=error msg="x")", std::nullopt},
        LevelCase{"InsideAQuotedValueIsNoField", R"(msg="level=error" level=info)", "info"},
        LevelCase{"EscapedQuotesStayInsideTheValue", R"(msg="say \"level=error\" now" level=warning)", "warning"},
        LevelCase{"UnterminatedQuoteHidesTheRest", R"(msg="level=error)", std::nullopt},
        LevelCase{"FirstLevelFieldWins", "level=error level=info", "error"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DisplayCase {
  std::string_view name;
  std::string_view text;
  std::string_view expected;
};

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.name; }

class Displayable : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(Displayable, ShowsOnlySafeText) {
  const auto& c = GetParam();
  const std::string shown = displayable(c.text);
  EXPECT_EQ(shown, c.expected);
  // Checked apart from the equality, so that a row whose expected text is itself malformed fails
  // too.
  EXPECT_TRUE(valid_utf8(shown));
}

// Literals are split, as in "\x07" "b", because a hex escape would otherwise take the next hex
// digit too; the sv suffix keeps the text after an embedded NUL. In "a\x1b]0;t\x1b[1mb" no
// terminator follows, so ESC ] alone is dropped and "0;t" stays, then ESC [1m goes as a sequence
// of its own: "a0;tb".
INSTANTIATE_TEST_SUITE_P(
    Cases, Displayable,
    ::testing::Values(
        DisplayCase{"PlainTextUnchanged", "level=info msg=\"代理 🇭🇰 香港 01\"", "level=info msg=\"代理 🇭🇰 香港 01\""},
        DisplayCase{"InvalidBytesBecomeReplacementCharacters", "bad \xff byte \xc3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
        DisplayCase{"ControlCharactersGoTabStays", "a\x00" "b\x07" "c\x7f" "d\te\rf\n\x1b"sv, "abcd\tef"},
        DisplayCase{"C1ControlsGoNoBreakSpaceStays", "x\xC2\x85y\xC2\x9C" "1\xC2\xA0z", "xy1\xC2\xA0z"},
        DisplayCase{"ColourCodes", "\x1b[1;31mred\x1b[0m \x1b[38;5;208mamber\x1b[m", "red amber"},
        DisplayCase{"CursorAndEraseSequences", "\x1b[2K\x1b[1Gdone\x1b[?25h", "done"},
        DisplayCase{"WindowTitleEndedByBel", "a\x1b]0;window title\x07" "b", "ab"},
        DisplayCase{"HyperlinkEndedByStringTerminator", "\x1b]8;;https://x.test/\x1b\\link\x1b]8;;\x1b\\", "link"},
        DisplayCase{"OtherControlStrings", "a\x1bPq#0\x1b\\b\x1b_app\x07" "c", "abc"},
        DisplayCase{"StringEndsOnlyAtItsTerminator", "a\x1b]0;t\x1b[1mb\x1b" "7c\x07" "d", "ad"},
        DisplayCase{"UnterminatedStringBeforeASequence", "a\x1b]0;t\x1b[1mb", "a0;tb"},
        DisplayCase{"ShortSequences", "\x1b(Ba\x1b" "7b\x1b" "8c\x1b=d\x1bMe", "abcde"},
        DisplayCase{"C1FormsInUtf8", "a\xC2\x9B" "1mb\xC2\x9D" "0;t\xC2\x9C" "c\xC2\x9D" "2;u\x07" "d", "abcd"},
        DisplayCase{"UnterminatedStringLosesOnlyItsIntroducer", "a\x1b]0;title", "a0;title"},
        DisplayCase{"UnfinishedSequenceLosesOnlyItsIntroducer", "a\x1b[12\x1b(", "a12("},
        DisplayCase{"LoneEscapeBeforeASequenceMakesNoNewOne", "a\x1b\x1b]0;t\x07[1mb", "a[1mb"},
        DisplayCase{"EscapeBeforeNonAscii", "a\x1b\xC3\xA9", "a\xC3\xA9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DisplayableLength, LongTextIsCutAtACharacterBoundaryAndMarked) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t kept;  // bytes of the text shown
    bool cut;
  };
  // The 8190 holds for a bound of 8,190 to 8,192 bytes and must follow a change of
  // kMaxMessageBytes. The last row is 50 bytes over the bound yet stays uncut, so the bound
  // applies to what is left after controls are removed.
  const Case cases[] = {
      {"exactly the bound", std::string(kMaxMessageBytes, 'a'), kMaxMessageBytes, false},
      {"ASCII over the bound", std::string(100 * 1024, 'a'), kMaxMessageBytes, true},
      // 2,730 three-byte characters fill 8,190 bytes; the next would pass the bound.
      {"three-byte characters", [] {
         std::string text;
         for (int i = 0; i < 40000; ++i) text += "香";
         return text;
       }(), 8190, true},
      {"controls do not count", std::string(kMaxMessageBytes, 'a') + std::string(50, '\x01'), kMaxMessageBytes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = displayable(c.text);
    EXPECT_TRUE(valid_utf8(shown));
    EXPECT_EQ(shown.substr(0, c.kept), c.text.substr(0, c.kept));
    // The marker comes on top of the bound, so a cut text may be longer than kMaxMessageBytes by
    // the size of kCut.
    EXPECT_EQ(shown.size(), c.kept + (c.cut ? kCut.size() : 0));
    if (c.cut) {
      EXPECT_THAT(shown, EndsWith(std::string(kCut)));
    }
  }
}

TEST(DisplayableLength, AnOverlongSequenceLosesOnlyItsIntroducer) {
  const std::string title(5000, 't');
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // With 4,000 letters the string and its BEL vanish whole. With 5,000 the search for the end
  // gives up, so ESC ] goes, "0;" and the title stay, and the BEL is dropped later as a plain
  // control. The results stay under kMaxMessageBytes, hence no cut marker.
  const Case cases[] = {
      {"string within the bound", "a\x1b]0;" + title.substr(0, 4000) + "\x07" "b", "ab"},
      {"string past the bound", "a\x1b]0;" + title + "\x07" "b", "a0;" + title + "b"},
      {"parameters past the bound", "a\x1b[" + std::string(5000, '1') + "mb", "a" + std::string(5000, '1') + "mb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displayable(c.text), c.shown);
  }
}

TEST(DisplayableLength, ManyUnterminatedIntroducersShowTheirText) {
  struct Case {
    const char* name;
    std::string unit;
    std::string shown_unit;
  };
  const Case cases[] = {
      {"ESC ]", "\x1b]x", "x"},
      {"U+009D", "\xC2\x9Dx", "x"},
      {"ESC [", "\x1b[1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::string shown;
    // A unit is three bytes, so it is repeated 34,134 times. Searching from every introducer to
    // the end of the text would take quadratic time.
    while (text.size() < 100 * 1024) {
      text += c.unit;
      // The expected text stops growing at the bound while the input goes on; a shown unit is one
      // byte, so it fills the bound exactly.
      if (shown.size() + c.shown_unit.size() <= kMaxMessageBytes) shown += c.shown_unit;
    }
    EXPECT_EQ(displayable(text), shown + std::string(kCut));
  }
}

TEST(Entry, TakesTheLevelAfterRemovingColourAndRedacts) {
  struct Case {
    const char* name;
    std::string line;
    std::string level;
    std::string message;
  };
  // In the first row a colour code stands between "level=" and the word, so the level can be read
  // only once the codes are gone.
  const Case cases[] = {
      {"coloured level", "time=\"t\" level=\x1b[33mwarning\x1b[0m msg=\"[TCP] a -> b failed\"", "warning",
       R"(time="t" level=warning msg="[TCP] a -> b failed")"},
      {"secret in the message", R"(time="t" level=error msg="Authorization: Bearer s3cr3t-v4lue")", "error",
       R"(time="t" level=error msg="Authorization: Bearer [redacted]")"},
      {"no level falls back to info", "goroutine 1 [running]:", "info", "goroutine 1 [running]:"},
      {"invalid bytes", "level=debug msg=\"\xff\"", "debug", "level=debug msg=\"\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Entry e = entry(c.line, "s3cr3t-v4lue");
    EXPECT_EQ(e.level, c.level);
    EXPECT_EQ(e.message, c.message);
  }
}

TEST(Entry, AHundredKilobyteHostileLineComesOutBoundedAndClean) {
  std::string line = "time=\"t\" level=\x1b[31merror\x1b[0m msg=\"";
  // A unit is 13 bytes, about 130 KB in all. The colour code and BEL vanish, the two bad bytes
  // become replacement characters, and the secret between them must still be found.
  for (int i = 0; i < 10 * 1024; ++i) line += "\x1b[1m\xff\x07s3cr3t\xe9";
  line += "\"";
  const Entry e = entry(line, "s3cr3t");
  EXPECT_EQ(e.level, "error");
  EXPECT_TRUE(valid_utf8(e.message));
  // An upper limit, not an exact size, since a cut at a character boundary may fall a little short
  // of the bound.
  EXPECT_LE(e.message.size(), kMaxMessageBytes + kCut.size());
  EXPECT_THAT(e.message, StartsWith("time=\"t\" level=error msg=\"\xEF\xBF\xBD[redacted]"));
  EXPECT_THAT(e.message, Not(HasSubstr("s3cr3t")));
  EXPECT_THAT(e.message, Not(HasSubstr("\x1b")));
  EXPECT_THAT(e.message, EndsWith(std::string(kCut)));
}

TEST(Entry, PayloadHoldsLevelAndMessage) {
  // Whole objects are compared, so an extra key in the payload would fail as well.
  EXPECT_EQ(to_json(Entry{"warning", "line"}), (nlohmann::json{{"level", "warning"}, {"message", "line"}}));
}

}  // namespace
}  // namespace quorvel::core_log
