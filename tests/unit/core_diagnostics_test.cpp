/*
 * Checks the cleaning of core output and the small store that keeps its latest lines for error
 * messages. `redact` is tested alone through a table of texts, each with an optional secret. The
 * `Diagnostics` cases feed text to `push`, which splits, cleans, trims and cuts it, and read it
 * back through `describe`, the one way used here to see what is held. The helper `stored` takes
 * that text apart into lines again, so it depends on the exact heading.
 */
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/core_diagnostics.h"

namespace quorvel::core_diagnostics {
namespace {

using ::testing::ElementsAre;

struct RedactCase {
  // Also becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest requires.
  std::string_view name;
  std::string_view text;
  std::string_view secret;
  std::string_view expected;
};

// GoogleTest finds this by argument type and prints the name instead of the whole struct.
void PrintTo(const RedactCase& c, std::ostream* out) { *out << c.name; }

class Redact : public ::testing::TestWithParam<RedactCase> {};

TEST_P(Redact, CleansTheText) {
  const auto& c = GetParam();
  EXPECT_EQ(redact(c.text, c.secret), c.expected);
}

// The order of the rules shows in the case with a URL as the token's value. The URL is replaced
// first, giving `token=[URL redacted]`; the credential rule then takes the value up to the blank,
// which is `[URL`, and `redacted]` stays behind. An empty secret means that there is none to look
// for.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redact,
    ::testing::Values(
        RedactCase{"PlainLineUnchanged", R"(level=info msg="Start initial configuration in progress")", "",
                   R"(level=info msg="Start initial configuration in progress")"},
        RedactCase{"EverySecretCopyEvenInsideAWord", "Bearer 0a1b2c hdr=x0a1b2cy 0a1b2c0a1b2c", "0a1b2c",
                   "Bearer [redacted] hdr=x[redacted]y [redacted][redacted]"},
        RedactCase{"ColourAroundTheLevel", "\x1b[36mINFO\x1b[0m[2026] \x1b[1;31mstarted\x1b[m", "",
                   "INFO[2026] started"},
        RedactCase{"UrlUpToWhitespace", "fetch https://sub.example.com/api/v1?token=abc&x=1 done", "",
                   "fetch [URL redacted] done"},
        RedactCase{"UrlInAnyLetterCaseUpToQuoteOrAngle", R"(url="HTTP://A.B/c" <http://x.y/z> 'Https://q')", "",
                   R"(url="[URL redacted]" <[URL redacted]> '[URL redacted]')"},
        RedactCase{"UpperCaseKeyWithQuotedValue", R"(PASSWORD="hunter 2" next)", "", "PASSWORD=[redacted] next"},
        RedactCase{"SingleQuotedValue", "passwd: 'a b c', more", "", "passwd: [redacted], more"},
        RedactCase{"JsonKeyKeepsItsClosingQuote", R"({"secret": "s3cr3t", "uuid":"1-2-3"})", "",
                   R"({"secret": [redacted], "uuid":[redacted]})"},
        RedactCase{"BareValueStopsAtSeparators", "token=abc;x private-key: k1,y auth-str=q}z", "",
                   "token=[redacted];x private-key: [redacted],y auth-str=[redacted]}z"},
        RedactCase{"CredentialWhoseValueIsAUrlIsCutAtTheBlank", "token=https://x.example/t?k=1 end", "",
                   "token=[redacted] redacted] end"},
        RedactCase{"KeyWithoutSeparatorIsNotACredential", "the password is wrong", "",
                   "the password is wrong"},
        RedactCase{"InvalidUtf8BecomesReplacementCharacters", "bad \xff byte \xc3", "",
                   "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
        RedactCase{"NonAsciiTextSurvives", "代理 🇭🇰 香港 01 password=密码 ok", "", "代理 🇭🇰 香港 01 password=[redacted] ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactLongLines, BacktrackingOverMillionsOfCharactersStillRedacts) {
  // Beyond the regular-expression engine's default step limit.
  const std::string blanks(12'000'000, ' ');
  // A key followed by blanks but no separator must stay as it is. A search may run over all 12
  // million blanks before it finds that out, and it must still reach the token behind them.
  EXPECT_EQ(redact("password" + blanks + "unset; token=abc", ""), "password" + blanks + "unset; token=[redacted]");
}

// What `describe` shows, one element per stored line.
std::vector<std::string> stored(const Diagnostics& diagnostics) {
  constexpr std::string_view kHeading = "\nRecent mihomo output:\n";
  const std::string text = diagnostics.describe("");
  // With nothing stored and an empty message there is no heading either, and cutting its length
  // off an empty text would throw.
  if (text.empty()) return {};
  std::vector<std::string> lines;
  std::string_view rest = std::string_view(text).substr(kHeading.size());
  for (;;) {
    const auto end = rest.find('\n');
    lines.emplace_back(rest.substr(0, end));
    // The last line has no line break after it, so it is added above before the loop ends here.
    if (end == std::string_view::npos) return lines;
    rest.remove_prefix(end + 1);
  }
}

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

TEST(Diagnostics, DescribeAppendsTheLinesOldestFirstAndLeavesAMessageAloneWithoutAny) {
  Diagnostics diagnostics;
  EXPECT_EQ(diagnostics.describe("mihomo exited: code 1"), "mihomo exited: code 1");
  diagnostics.push("first\n", "");
  diagnostics.push("second", "");
  EXPECT_EQ(diagnostics.describe("mihomo exited: code 1"),
            "mihomo exited: code 1\nRecent mihomo output:\nfirst\nsecond");
  diagnostics.clear();
  EXPECT_EQ(diagnostics.describe("again"), "again");
}

TEST(Diagnostics, PushSplitsTrimsAndSkipsBlankLines) {
  Diagnostics diagnostics;
  diagnostics.push("a\r\nb\n\n   c   ", "");
  diagnostics.push("\x1b[0m\x1b[36m\n\t\n", "");  // only colour codes and blanks
  // U+3000 and U+00A0 take several bytes each in UTF-8, so trimming has to know Unicode blanks and
  // not just ASCII ones.
  diagnostics.push("\u3000wide\u00a0", "");
  EXPECT_THAT(stored(diagnostics), ElementsAre("a", "b", "c", "wide"));
}

TEST(Diagnostics, PushRedactsWithTheSecret) {
  Diagnostics diagnostics;
  // The secret is given to `push` and not to `describe`, so it has to be removed before the line
  // is stored.
  diagnostics.push("\x1b[31mERRO\x1b[0m auth 5ec7 failed for https://host/sub?t=1", "5ec7");
  EXPECT_THAT(stored(diagnostics), ElementsAre("ERRO auth [redacted] failed for [URL redacted]"));
}

TEST(Diagnostics, KeepsTheNewestFortyLines) {
  Diagnostics diagnostics;
  for (int i = 0; i <= 40; ++i) diagnostics.push("line " + std::to_string(i), "");
  const auto lines = stored(diagnostics);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.front(), "line 1");
  EXPECT_EQ(lines.back(), "line 40");
}

TEST(Diagnostics, CutsLinesAtCharactersNotBytes) {
  Diagnostics diagnostics;
  diagnostics.push(repeat("x", 5000), "");
  // Each é is two bytes. The limit counts characters, so 1500 of them are cut to 1024, which is
  // 2048 bytes and not 1024.
  diagnostics.push(repeat("é", 1500), "");
  const auto lines = stored(diagnostics);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], repeat("x", 1024));
  EXPECT_EQ(lines[1], repeat("é", 1024));
}

TEST(Diagnostics, DropsTheOldestLinesBeyondTheByteBudget) {
  Diagnostics diagnostics;
  // 1024 four-byte characters are 4096 bytes: two fill the budget exactly.
  const std::string wide = repeat("😀", 1024);
  diagnostics.push(wide + "\n" + wide, "");
  EXPECT_EQ(stored(diagnostics).size(), 2u);
  // The full budget is 8192 bytes, and line breaks do not count towards it. Four more bytes make
  // 8196, so the oldest line goes and 4100 remain.
  diagnostics.push("tail", "");
  EXPECT_THAT(stored(diagnostics), ElementsAre(wide, "tail"));

  // Three lines of 2797 bytes each are over the budget by one line.
  Diagnostics over;
  // The first letter tells the lines apart. Together they are 8391 bytes; without `a` they are
  // 5594, which fits.
  for (int i = 0; i < 3; ++i) over.push(std::string(1, static_cast<char>('a' + i)) + repeat("😀", 699), "");
  const auto lines = stored(over);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0][0], 'b');
  EXPECT_EQ(lines[1][0], 'c');
}

}  // namespace
}  // namespace quorvel::core_diagnostics
