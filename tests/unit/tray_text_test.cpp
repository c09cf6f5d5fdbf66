/*
 * Checks the text side of the tray with fixed inputs: rate formatting, parsing one line of traffic
 * JSON, cutting a byte stream into lines, latency badges and menu labels. Most checks are tables
 * of input and expected output, and the parser's table runs as named parameterised tests. The line
 * splitter is the one piece with state, so its tests feed a single object several chunks in order.
 */
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tray/line_splitter.h"
#include "tray/tray_text.h"

namespace quorvel::tray {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The unit is chosen from the unrounded rate, which is why 1023.6 reads "1024 B/s" and 1048575
// reads "1024.0 KB/s" instead of moving up a unit. Negative rates read as zero, and GB/s is the
// largest unit, so 3072 GB stays in it.
TEST(TrayRates, FormatsEachRangeWithItsUnitAndRounding) {
  const std::vector<std::pair<double, std::string_view>> cases = {
      {0, "0 B/s"},          {0.5, "0 B/s"},           {-3, "0 B/s"},          {1, "1 B/s"},
      {512, "512 B/s"},      {1023.4, "1023 B/s"},     {1023.6, "1024 B/s"},   {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},    {1048575, "1024.0 KB/s"}, {1048576, "1.0 MB/s"},  {5.34 * 1048576, "5.3 MB/s"},
      {1073741824, "1.0 GB/s"}, {3.0 * 1073741824 * 1024, "3072.0 GB/s"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(format_rate(rate), text) << rate;
}

// Each rate picks its own unit: 2.5 * 1048576 reads in MB/s above 1024 in KB/s.
TEST(TrayRates, TitlePutsUploadAboveDownloadRightAlignedInFivePlaces) {
  EXPECT_EQ(rate_title(0, 1536), "↑0 B/s\n↓1.5 KB/s");
  EXPECT_EQ(rate_title(1, 12), "↑1 B/s\n↓12 B/s");
  EXPECT_EQ(rate_title(2.5 * 1048576, 1024), "↑2.5 MB/s\n↓1.0 KB/s");
}

struct TrafficCase {
  std::string_view name;
  std::string_view line;
  std::optional<TrafficSample> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name when a test fails.
void PrintTo(const TrafficCase& c, std::ostream* out) { *out << c.name; }

class TrafficLine : public ::testing::TestWithParam<TrafficCase> {};

TEST_P(TrafficLine, ParsesOnlyTwoNumericRates) { EXPECT_EQ(parse_traffic(GetParam().line), GetParam().expected); }

// A sample needs both rates as JSON numbers that are neither negative nor too large; anything else
// gives nullopt, not a half-filled sample. The size limit lies between 9007199254740992 (2^53),
// which is accepted, and 18446744073709551615, which is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficLine,
    ::testing::Values(TrafficCase{"Integers", R"({"up":10,"down":2048})", TrafficSample{10, 2048}},
                      TrafficCase{"FloatsAndSurroundingBlanks", " \t{\"down\":0.5,\"up\":1.25}\r ", TrafficSample{1.25, 0.5}},
                      TrafficCase{"LargestUnsigned", R"({"up":0,"down":9007199254740992})", TrafficSample{0, 9007199254740992.0}},
                      TrafficCase{"ExtraKeysIgnored", R"({"up":1,"down":2,"upTotal":9})", TrafficSample{1, 2}},
                      TrafficCase{"UpAsString", R"({"up":"10","down":1})", std::nullopt},
                      TrafficCase{"DownMissing", R"({"up":10})", std::nullopt},
                      TrafficCase{"Null", R"({"up":null,"down":1})", std::nullopt},
                      TrafficCase{"Negative", R"({"up":-1,"down":1})", std::nullopt},
                      TrafficCase{"BeyondAnyLink", R"({"up":1e300,"down":1})", std::nullopt},
                      TrafficCase{"HugeInteger", R"({"up":18446744073709551615,"down":1})", std::nullopt},
                      TrafficCase{"NotAnObject", "[1,2]", std::nullopt},
                      TrafficCase{"Truncated", R"({"up":1,"do)", std::nullopt},
                      TrafficCase{"Garbage", "\xff\xfe garbage", std::nullopt},
                      TrafficCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// feed() returns just the lines that its chunk completes and keeps the unfinished tail for the
// next call. The second chunk finishes the first object, skips an empty line and one of blanks,
// and leaves `{"up"` waiting; the third completes that and loses its \r.
TEST(TrafficLines, SplitsAcrossChunksAndSkipsBlankLines) {
  LineSplitter splitter;
  EXPECT_THAT(splitter.feed(R"({"up":1,"do)"), IsEmpty());
  EXPECT_THAT(splitter.feed("wn\":2}\n\n  \r\n{\"up\":3,\"down\":4}\n{\"up\""),
              ElementsAre(R"({"up":1,"down":2})", R"({"up":3,"down":4})"));
  EXPECT_THAT(splitter.feed(":5,\"down\":6}\r\n"), ElementsAre(R"({"up":5,"down":6})"));
}

// With a limit of 16, the 10 x's still fit but the 100 y's go over. The rest of that line, "zzz",
// is dropped as well, and reading resumes after its newline with "ok".
TEST(TrafficLines, DropsAnOverlongLineWithoutBufferingIt) {
  LineSplitter splitter(16);
  EXPECT_THAT(splitter.feed(std::string(10, 'x')), IsEmpty());
  EXPECT_THAT(splitter.feed(std::string(100, 'y')), IsEmpty());
  EXPECT_THAT(splitter.feed("zzz\nok\n"), ElementsAre("ok"));
}

// Green ends at 199 ms, yellow runs from 200 to 499, and red starts at 500. A failed measurement
// is grey with the text "timeout", while no measurement gives neither text nor badge.
TEST(TrayNodes, LatencyBadgesFollowTheColourBands) {
  using proxy_status::Cell;
  using proxy_status::Delay;
  const std::vector<std::tuple<Cell, std::string_view, TrayBadge>> cases = {
      {proxy_status::NoMeasurement{}, "", TrayBadge::None}, {proxy_status::Failed{}, "timeout", TrayBadge::Grey},
      {Delay{1}, "1ms", TrayBadge::Green},       {Delay{199}, "199ms", TrayBadge::Green},
      {Delay{200}, "200ms", TrayBadge::Yellow},  {Delay{499}, "499ms", TrayBadge::Yellow},
      {Delay{500}, "500ms", TrayBadge::Red},     {Delay{30000}, "30000ms", TrayBadge::Red},
  };
  for (const auto& [cell, text, badge] : cases) {
    EXPECT_EQ(latency_text(cell), text);
    EXPECT_EQ(badge_for(cell), badge) << text;
  }
}

// The toggle names what a click will do, not the present state: false offers to connect, true to
// disconnect.
TEST(TrayLabels, SpeedTestAndToggleTexts) {
  EXPECT_EQ(speed_test_label(SpeedTest::Idle), "⚡ 延迟测速");
  EXPECT_EQ(speed_test_label(SpeedTest::Running), "⚡ 测速中…");
  EXPECT_EQ(speed_test_label(SpeedTest::Finished), "✓ 测速完成");
  EXPECT_EQ(speed_test_label(SpeedTest::Failed), "测速失败");
  EXPECT_EQ(toggle_label(false), "连接（开启系统代理）");
  EXPECT_EQ(toggle_label(true), "断开连接（关闭系统代理）");
}

}  // namespace
}  // namespace quorvel::tray
