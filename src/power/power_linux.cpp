/*
 * Reads the kernel's power-supply directory and recasts it in the terms the shared derivation
 * uses. read_sources wraps each entry in a Supply, which reads attributes on demand, and
 * add_supply records it in a Survey. providing_type runs only after the loop, because a later
 * entry can still change the flags it weighs. Missing or malformed attributes become nullopt and
 * do not fail the read.
 */
#include "power/power_linux.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace quorvel::power::sysfs {
namespace {

constexpr const char* kDefaultSupplyDir = "/sys/class/power_supply";

// One supply directory: attributes are one-line text files, absent when the driver lacks them.
class Supply {
 public:
  explicit Supply(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Trailing blanks are cut so that values match plain literals such as "Battery". A blank line
  // gives an empty string, whereas an empty file fails getline and gives nullopt.
  std::optional<std::string> text(const char* attribute) const {
    std::ifstream in(dir_ / attribute);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    const auto end = line.find_last_not_of(" \t\r");
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
  }

  std::optional<std::int64_t> number(const char* attribute) const {
    const std::optional<std::string> value = text(attribute);
    if (!value) return std::nullopt;
    std::int64_t parsed = 0;
    const char* end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, parsed);
    // The number must fill the whole text: "85" parses, but "85%", an empty line or an overflowing
    // value gives nullopt.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return parsed;
  }

  std::optional<bool> flag(const char* attribute) const {
    const std::optional<std::int64_t> value = number(attribute);
    if (!value) return std::nullopt;
    return *value != 0;
  }

 private:
  std::filesystem::path dir_;
};

struct Capacity {
  std::optional<std::int64_t> current;
  std::optional<std::int64_t> maximum;
};

// Energy (µWh) and charge (µAh) are exact; the rounded percentage is the last resort.
Capacity capacity_of(const Supply& supply) {
  // Both values must come from the same pair, because energy_now over charge_full would mix units.
  // A pair with one half missing is skipped.
  for (const auto& [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
    Capacity capacity{supply.number(now), supply.number(full)};
    if (capacity.current && capacity.maximum) return capacity;
  }
  const std::optional<std::int64_t> percent = supply.number("capacity");
  if (!percent) return {};
  return {percent, std::int64_t{100}};
}

std::optional<bool> charging_of(const std::optional<std::string>& status) {
  if (status == "Charging") return true;
  if (status == "Discharging" || status == "Not charging" || status == "Full") return false;
  return std::nullopt;
}

// Drivers without "present" serve batteries that cannot be removed.
SourceDescription battery_description(const Supply& supply, const std::optional<std::string>& status) {
  const Capacity capacity = capacity_of(supply);
  return {kInternalBattery, supply.flag("present").value_or(true), charging_of(status), capacity.current,
          capacity.maximum};
}

// Flags only ever turn on as supplies are added, so the directory's order does not affect the
// outcome.
struct Survey {
  PowerSources sources;
  bool adapter_online = false;
  bool battery_discharging = false;
  bool battery_charging = false;
  bool has_battery = false;
};

void add_supply(Survey& survey, const Supply& supply) {
  const std::optional<std::string> type = supply.text("type");
  if (type == "UPS") {
    survey.sources.descriptions.push_back({kUps, supply.flag("present"), std::nullopt, std::nullopt, std::nullopt});
    return;
  }
  if (type == "Battery") {
    // Returning before any flag is set keeps a discharging mouse from making the machine look as
    // if it ran on battery.
    if (supply.text("scope") == "Device") return;
    const std::optional<std::string> status = supply.text("status");
    survey.has_battery = true;
    survey.battery_discharging = survey.battery_discharging || status == "Discharging";
    survey.battery_charging = survey.battery_charging || status == "Charging";
    survey.sources.descriptions.push_back(battery_description(supply, status));
    return;
  }
  // Mains, USB and wireless chargers: only whether they feed the machine counts.
  survey.adapter_online = survey.adapter_online || supply.flag("online") == true;
}

// An online adapter or a charging battery means external power; a machine
// without a battery runs on it by necessity.
std::optional<std::string> providing_type(const Survey& survey) {
  // The order matters: an online adapter outranks a discharging battery, so a machine that drains
  // its battery while plugged in still reads as AC.
  if (survey.adapter_online) return kAcPower;
  if (survey.battery_discharging) return kBatteryPower;
  if (survey.battery_charging || !survey.has_battery) return kAcPower;
  // An idle or unreadable battery with no adapter online proves neither source; a status of "Full"
  // alone ends here.
  return std::nullopt;
}

}  // namespace

std::filesystem::path supply_dir(const std::filesystem::path& override_dir) {
  return override_dir.empty() ? std::filesystem::path(kDefaultSupplyDir) : override_dir;
}

Result<PowerSources> read_sources(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  // The empty list with AC power makes the derivation report no_battery, whereas other failures to
  // open the directory are errors.
  if (error == std::errc::no_such_file_or_directory) return PowerSources{kAcPower, {}};
  if (error) return make_error("read power supplies: " + error.message());

  Survey survey;
  // A failed increment sets error and turns the iterator into the end, so the loop stops and the
  // check after it tells a broken walk from a finished one. A range-based for would throw instead.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    add_supply(survey, Supply(entries->path()));
  }
  if (error) return make_error("read power supplies: " + error.message());
  survey.sources.providing_type = providing_type(survey);
  // A member is not moved implicitly on return, so without std::move the descriptions would be
  // copied.
  return std::move(survey.sources);
}

}  // namespace quorvel::power::sysfs
