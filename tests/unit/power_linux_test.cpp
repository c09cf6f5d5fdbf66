/*
 * Checks how a directory laid out like the kernel's power_supply tree is read into power sources,
 * and how those are condensed into one power status. Tests describe supplies as nested maps,
 * write_tree turns them into files below a TempDir, and read_sources is pointed there in place of
 * the real system. The large table compares raw facts; two later tests pass the result on to
 * derive_power_status.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "power/power_linux.h"
#include "support/temp_dir.h"

namespace quorvel::power::sysfs {
namespace {

using testing::TempDir;
// supply name -> attribute -> file content, as the kernel writes it (with a newline).
using Tree = std::map<std::string, std::map<std::string, std::string>>;

void write_tree(const std::filesystem::path& root, const Tree& tree) {
  for (const auto& [supply, attributes] : tree) {
    std::filesystem::create_directories(root / supply);
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before anything reads it.
    for (const auto& [name, content] : attributes) std::ofstream(root / supply / name) << content << '\n';
  }
}

const Tree kMains = {{"AC", {{"type", "Mains"}, {"online", "1"}}}};

Tree with(Tree tree, const Tree& more) {
  // insert keeps entries that already exist, so a supply in more with a name already used in tree
  // would be ignored. The trees combined below use different names.
  tree.insert(more.begin(), more.end());
  return tree;
}

// present defaults to true because a battery without a present file is expected to count as
// inserted, as BAT1 in the table shows.
SourceDescription internal_battery(std::optional<bool> charging, std::optional<std::int64_t> current,
                                   std::optional<std::int64_t> maximum, std::optional<bool> present = true) {
  return {kInternalBattery, present, charging, current, maximum};
}

struct Case {
  const char* name;
  Tree tree;
  PowerSources expected;
};

TEST(PowerSupplyReader, MapsSupplyTreesToSourceFacts) {
  // Capacity comes from the energy pair, then the charge pair, then the percentage out of 100. In
  // the first case 30000000 of 60000000 wins over a capacity of 49. With energy_now 5 but no
  // energy_full, the charge pair 7 of 10 is used. If a counter cannot be parsed, both values stay
  // empty. An online adapter means mains power, as does having no supplies at all. Without an
  // adapter entry, a charging battery implies mains, but a full one leaves the source unknown.
  const std::vector<Case> cases = {
      {"laptop charging on mains, energy counters",
       with(kMains, {{"BAT0",
                      {{"type", "Battery"},
                       {"present", "1"},
                       {"status", "Charging"},
                       {"energy_now", "30000000"},
                       {"energy_full", "60000000"},
                       {"capacity", "49"}}}}),
       {kAcPower, {internal_battery(true, 30000000, 60000000)}}},
      {"laptop unplugged, charge counters",
       {{"ADP1", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT1",
         {{"type", "Battery"}, {"status", "Discharging"}, {"charge_now", "1500000"}, {"charge_full", "4000000"}}}},
       {kBatteryPower, {internal_battery(false, 1500000, 4000000)}}},
      {"only a percentage",
       with(kMains, {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}}),
       {kAcPower, {internal_battery(false, 100, 100)}}},
      {"energy counter incomplete, charge counters used",
       with(kMains,
            {{"BAT0",
              {{"type", "Battery"}, {"status", "Not charging"}, {"energy_now", "5"}, {"charge_now", "7"},
               {"charge_full", "10"}}}}),
       {kAcPower, {internal_battery(false, 7, 10)}}},
      {"no capacity at all, status unknown",
       with(kMains, {{"BAT0", {{"type", "Battery"}, {"status", "Unknown"}}}}),
       {kAcPower, {internal_battery(std::nullopt, std::nullopt, std::nullopt)}}},
      {"unparsable counters",
       with(kMains,
            {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"energy_now", "lots"}, {"energy_full", "60"}}}}),
       {kAcPower, {internal_battery(false, std::nullopt, std::nullopt)}}},
      {"battery bay empty",
       with(kMains, {{"BAT0", {{"type", "Battery"}, {"present", "0"}}}}),
       {kAcPower, {internal_battery(std::nullopt, std::nullopt, std::nullopt, false)}}},
      {"USB-C charger online", {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}}, {kAcPower, {}}},
      {"desktop without supplies", {}, {kAcPower, {}}},
      {"mouse battery is not the machine's",
       {{"hid-mouse-battery", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "40"}}}},
       {kAcPower, {}}},
      {"UPS", {{"ups0", {{"type", "UPS"}, {"present", "1"}}}}, {kAcPower, {{kUps, true, std::nullopt, std::nullopt, std::nullopt}}}},
      {"battery charging without an adapter entry",
       {{"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "10"}}}},
       {kAcPower, {internal_battery(true, 10, 100)}}},
      {"idle battery without an adapter entry",
       {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
       {std::nullopt, {internal_battery(false, 100, 100)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps supplies of an earlier one from showing up in the next.
    TempDir root;
    write_tree(root.path(), c.tree);
    Result<PowerSources> sources = read_sources(root.path());
    ASSERT_TRUE(sources) << sources.error().text;
    EXPECT_EQ(*sources, c.expected);
  }
}

TEST(PowerSupplyReader, MissingDirectoryMeansNoSupplies) {
  TempDir root;
  // An absent directory is a valid answer, not an error: it gives an empty list, which is then
  // derived as a machine without a battery running on mains.
  Result<PowerSources> sources = read_sources(root.path() / "absent");
  ASSERT_TRUE(sources);
  EXPECT_EQ(derive_power_status(*sources),
            (PowerStatus{PowerState::no_battery, PowerSource::ac, false, false, std::nullopt}));
}

TEST(PowerSupplyReader, UnlistableDirectoryIsAnError) {
  TempDir root;
  // The path exists but is a regular file, so listing it fails. That has to be told apart from the
  // absent directory above, which is accepted.
  std::ofstream(root.path() / "file") << "not a directory\n";
  Result<PowerSources> sources = read_sources(root.path() / "file");
  ASSERT_FALSE(sources);
  // rfind with position 0 can match just at the start, so this tests for the prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(sources.error().text.rfind("read power supplies: ", 0), 0u) << sources.error().text;
}

TEST(PowerSupplyReader, DirectoryOverrideFeedsTheDerivation) {
  TempDir root;
  write_tree(root.path(), {{"AC", {{"type", "Mains"}, {"online", "0"}}},
                           {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "37"}}}});
  Result<PowerSources> sources = read_sources(supply_dir(root.path()));
  ASSERT_TRUE(sources) << sources.error().text;
  // The adapter is offline and the battery discharging, so the machine counts as on battery. With
  // no counters, capacity 37 is read as 37 out of 100 and comes out as 37 percent.
  EXPECT_EQ(derive_power_status(*sources),
            (PowerStatus{PowerState::on_battery, PowerSource::battery, true, false, 37}));
  // Without an override the kernel's own directory is used.
  EXPECT_EQ(supply_dir({}), "/sys/class/power_supply");
}

}  // namespace
}  // namespace quorvel::power::sysfs
