/*
 * Checks how a list of reported power sources becomes one power status, and how that status is
 * written as JSON. The first test runs a table: two small builders make the sources,
 * derive_power_status turns them into a status, and the result is compared with the expected one
 * after both are converted to ordered JSON. The second test skips the derivation and compares the
 * exact text of hand-made statuses. A field that can't be known stays empty on the way through and
 * ends as null, which is distinct from false or 0.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "power/power.h"

namespace quorvel::power {
namespace {

using State = PowerState;
using Source = PowerSource;

// Marks a yes/no answer that is unknown. In the tables it stands in the hasBattery and isCharging
// columns, where false would claim knowledge.
constexpr std::optional<bool> kNull = std::nullopt;
// The largest signed 64-bit value, used to push the sum and the scaling to a percentage past their
// range.
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max();

// Builds an internal battery that is reported as present. Charging defaults to a definite false,
// so a case about an unreported charging state has to pass kNull itself.
SourceDescription battery(std::optional<std::int64_t> current, std::optional<std::int64_t> maximum,
                          std::optional<bool> charging = false) {
  return {kInternalBattery, true, charging, current, maximum};
}

// Builds a source of which at most the type and the presence are known. Leaving out the presence
// means unreported, which the table tells apart from false: the first gives an unknown state, the
// second gives no_battery.
SourceDescription typed(std::optional<std::string> type, std::optional<bool> present = std::nullopt) {
  return {std::move(type), present, std::nullopt, std::nullopt, std::nullopt};
}

// One row: the type that provides power with the listed sources, and the status they must give.
struct Case {
  const char* name;
  PowerSources sources;
  // Written in the order state, power source, has battery, is charging, percentage.
  PowerStatus expected;
};

TEST(PowerStatus, DerivationRules) {
  // Percentages come from the summed charge over the summed maximum: 50/100 with 0/100 is 50/200,
  // so 25. For 5/200 the exact value is 2.5, which becomes 3. A battery with a missing, negative,
  // zero-maximum or excessive reading makes the percentage empty but leaves the state alone. A
  // valid battery beside it doesn't rescue the figure, as 50/100 with 101/100 shows.
  const std::vector<Case> cases = {
      // Machines without a battery of their own.
      {"desktop", {kAcPower, {}}, {State::no_battery, Source::ac, false, false, std::nullopt}},
      {"desktop on a UPS", {kAcPower, {typed(kUps)}}, {State::no_battery, Source::ac, false, false, std::nullopt}},
      {"battery bay empty",
       {kAcPower, {typed(kInternalBattery, false)}},
       {State::no_battery, Source::ac, false, false, std::nullopt}},
      {"no providing type", {std::nullopt, {}}, {State::no_battery, Source::unknown, false, false, std::nullopt}},
      {"battery presence unreported",
       {kAcPower, {typed(kInternalBattery)}},
       {State::unknown, Source::ac, kNull, kNull, std::nullopt}},
      {"source without type", {kAcPower, {typed(std::nullopt)}}, {State::unknown, Source::ac, kNull, kNull, std::nullopt}},
      {"unfamiliar source type", {kAcPower, {typed("Mouse")}}, {State::unknown, Source::ac, kNull, kNull, std::nullopt}},

      // Percentages over all batteries together; halves round up.
      {"two batteries 50/100 and 0/100",
       {kAcPower, {battery(50, 100), battery(0, 100)}},
       {State::plugged_in, Source::ac, true, false, 25}},
      {"1/3", {kAcPower, {battery(1, 3)}}, {State::plugged_in, Source::ac, true, false, 33}},
      {"1/2", {kAcPower, {battery(1, 2)}}, {State::plugged_in, Source::ac, true, false, 50}},
      {"5/200", {kAcPower, {battery(5, 200)}}, {State::plugged_in, Source::ac, true, false, 3}},
      {"full", {kAcPower, {battery(4000, 4000)}}, {State::plugged_in, Source::ac, true, false, 100}},
      {"current above maximum",
       {kAcPower, {battery(101, 100)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"one of two batteries above maximum",
       {kAcPower, {battery(50, 100), battery(101, 100)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"negative current", {kAcPower, {battery(-1, 100)}}, {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"zero maximum", {kAcPower, {battery(0, 0)}}, {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"maximum missing",
       {kAcPower, {battery(50, std::nullopt)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"current missing",
       {kAcPower, {battery(std::nullopt, 100)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"sum overflows",
       {kAcPower, {battery(kHuge, kHuge), battery(kHuge, kHuge)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},
      {"scaling overflows",
       {kAcPower, {battery(kHuge / 2, kHuge / 2)}},
       {State::plugged_in, Source::ac, true, false, std::nullopt}},

      // Charging, and what the providing type makes of it.
      {"charging on mains", {kAcPower, {battery(20, 100, true)}}, {State::charging, Source::ac, true, true, 20}},
      {"one of two charging",
       {kAcPower, {battery(20, 100, kNull), battery(20, 100, true)}},
       {State::charging, Source::ac, true, true, 20}},
      {"charging unreported on mains",
       {kAcPower, {battery(20, 100, kNull)}},
       {State::unknown, Source::ac, true, kNull, 20}},
      {"one of two charging unreported",
       {kAcPower, {battery(20, 100, false), battery(20, 100, kNull)}},
       {State::unknown, Source::ac, true, kNull, 20}},
      {"on battery", {kBatteryPower, {battery(70, 100)}}, {State::on_battery, Source::battery, true, false, 70}},
      {"charging while on battery",
       {kBatteryPower, {battery(70, 100, true)}},
       {State::unknown, Source::battery, true, kNull, 70}},
      {"on battery, charging unreported",
       {kBatteryPower, {battery(70, 100, kNull)}},
       {State::on_battery, Source::battery, true, kNull, 70}},
      {"on battery without a listed battery",
       {kBatteryPower, {}},
       {State::on_battery, Source::battery, true, kNull, std::nullopt}},
      {"not charging, providing type unknown",
       {std::nullopt, {battery(70, 100)}},
       {State::unknown, Source::unknown, true, false, 70}},
      {"charging, providing type is a UPS",
       {"UPS Power", {battery(70, 100, true)}},
       {State::charging, Source::unknown, true, true, 70}},
      {"absent battery beside a present one",
       {kAcPower, {typed(kInternalBattery, false), battery(30, 60)}},
       {State::plugged_in, Source::ac, true, false, 50}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, since all rows share the one assertion below.
    SCOPED_TRACE(c.name);
    // Both sides pass through the same conversion, so this compares what the JSON carries. The
    // exact spelling and key order are pinned by the next test.
    EXPECT_EQ(nlohmann::ordered_json(derive_power_status(c.sources)), nlohmann::ordered_json(c.expected));
  }
}

// Compares whole strings, so a renamed, moved or omitted key fails. The row with 0 percent guards
// against a real zero being written as null, and the default-made status must come out unknown
// throughout.
TEST(PowerStatus, JsonKeepsDeclaredKeyOrderAndWritesUnknownsAsNull) {
  const std::vector<std::pair<PowerStatus, std::string>> cases = {
      {{State::charging, Source::ac, true, true, 42},
       R"({"state":"charging","powerSource":"ac","hasBattery":true,"isCharging":true,"batteryPercent":42})"},
      {{State::on_battery, Source::battery, true, false, 0},
       R"({"state":"on_battery","powerSource":"battery","hasBattery":true,"isCharging":false,"batteryPercent":0})"},
      {{State::plugged_in, Source::ac, true, kNull, std::nullopt},
       R"({"state":"plugged_in","powerSource":"ac","hasBattery":true,"isCharging":null,"batteryPercent":null})"},
      {{State::no_battery, Source::unknown, false, false, std::nullopt},
       R"({"state":"no_battery","powerSource":"unknown","hasBattery":false,"isCharging":false,"batteryPercent":null})"},
      {{},
       R"({"state":"unknown","powerSource":"unknown","hasBattery":null,"isCharging":null,"batteryPercent":null})"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(nlohmann::ordered_json(status).dump(), text);
}

}  // namespace
}  // namespace quorvel::power
