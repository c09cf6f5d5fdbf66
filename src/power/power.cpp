/*
 * Turns raw facts about power sources into one reading and its JSON form. read_power_status uses
 * the reader chosen at compile time, passes on its error, or hands the facts to
 * derive_power_status, which does no I/O. That function picks out the present internal batteries,
 * settles state and charging from them and the providing type, and adds a percentage. Missing
 * facts tend to end as unknown or null instead of failing the reading.
 */
#include "power/power.h"

#include <algorithm>

#ifdef __APPLE__
#include "power/power_macos.h"
#else
#include "power/power_linux.h"
#endif

namespace quorvel::power {
namespace {

const char* state_text(PowerState state) {
  switch (state) {
    case PowerState::charging: return "charging";
    case PowerState::on_battery: return "on_battery";
    case PowerState::plugged_in: return "plugged_in";
    case PowerState::no_battery: return "no_battery";
    case PowerState::unknown: break;
  }
  return "unknown";
}

const char* source_text(PowerSource source) {
  switch (source) {
    case PowerSource::ac: return "ac";
    case PowerSource::battery: return "battery";
    case PowerSource::unknown: break;
  }
  return "unknown";
}

template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

bool is_type(const SourceDescription& description, const char* type) {
  return description.type == type;
}

// An unreported presence equals neither true nor false, so such a battery is not counted here and
// is not ruled out below either.
bool is_battery(const SourceDescription& description) {
  return is_type(description, kInternalBattery) && description.is_present == true;
}

// A UPS or an absent internal battery leaves the machine without a battery of its own.
bool rules_out_battery(const SourceDescription& description) {
  return is_type(description, kUps) || (is_type(description, kInternalBattery) && description.is_present == false);
}

// One charging battery is enough for true, but false needs every battery to report idle: {false,
// unreported} gives nullopt. The emptiness test is needed because all_of holds for an empty list.
std::optional<bool> charging_of(const std::vector<const SourceDescription*>& batteries) {
  const auto charging = [](const SourceDescription* battery) { return battery->is_charging == true; };
  const auto idle = [](const SourceDescription* battery) { return battery->is_charging == false; };
  if (std::any_of(batteries.begin(), batteries.end(), charging)) return true;
  if (!batteries.empty() && std::all_of(batteries.begin(), batteries.end(), idle)) return false;
  return std::nullopt;
}

// Capacities are summed over all batteries, so unequal packs weigh by size; halves round up.
std::optional<int> percent_of(const std::vector<const SourceDescription*>& batteries) {
  if (batteries.empty()) return std::nullopt;
  std::int64_t current = 0;
  std::int64_t maximum = 0;
  for (const SourceDescription* battery : batteries) {
    if (!battery->current_capacity || !battery->max_capacity) return std::nullopt;
    const std::int64_t now = *battery->current_capacity;
    const std::int64_t full = *battery->max_capacity;
    // One implausible battery voids the whole percentage, since a partial sum would mislead. A
    // full value of at least 1 also keeps the divisor below above zero.
    if (now < 0 || full < 1 || now > full) return std::nullopt;
    if (__builtin_add_overflow(current, now, &current) || __builtin_add_overflow(maximum, full, &maximum)) {
      return std::nullopt;
    }
  }
  std::int64_t scaled = 0;
  // Adding half the maximum before the division does the rounding: 30 of 40 and 10 of 24 sum to 40
  // of 64, so (4000 + 32) / 64 gives 63 for 62.5.
  if (__builtin_mul_overflow(current, std::int64_t{100}, &scaled) ||
      __builtin_add_overflow(scaled, maximum / 2, &scaled)) {
    return std::nullopt;
  }
  const std::int64_t percent = scaled / maximum;
  if (percent > 100) return std::nullopt;
  return static_cast<int>(percent);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const PowerStatus& status) {
  out = nlohmann::ordered_json{{"state", state_text(status.state)},
                               {"powerSource", source_text(status.power_source)},
                               {"hasBattery", or_null(status.has_battery)},
                               {"isCharging", or_null(status.is_charging)},
                               {"batteryPercent", or_null(status.battery_percent)}};
}

PowerStatus derive_power_status(const PowerSources& sources) {
  PowerStatus status;
  const bool on_battery = sources.providing_type == kBatteryPower;
  if (sources.providing_type == kAcPower) {
    status.power_source = PowerSource::ac;
  } else if (on_battery) {
    status.power_source = PowerSource::battery;
  }
  const PowerState default_state =
      status.power_source == PowerSource::ac ? PowerState::plugged_in : PowerState::unknown;

  std::vector<const SourceDescription*> batteries;
  for (const SourceDescription& description : sources.descriptions) {
    if (is_battery(description)) batteries.push_back(&description);
  }

  if (batteries.empty() && !on_battery) {
    // all_of also holds for an empty list, so a machine that lists no sources reads as no_battery.
    // A single source of unreadable type is enough to keep the state unknown and the fields null.
    if (std::all_of(sources.descriptions.begin(), sources.descriptions.end(), rules_out_battery)) {
      status.state = PowerState::no_battery;
      status.has_battery = false;
      status.is_charging = false;
    }
    return status;
  }

  // Reached with a present battery or with battery power reported; the latter counts as proof of a
  // battery even when none is listed, and the percentage is then null.
  status.has_battery = true;
  const std::optional<bool> charging = charging_of(batteries);
  if (on_battery) {
    // A battery that charges while the OS says it runs on battery is a contradiction, not a state.
    status.state = charging == true ? PowerState::unknown : PowerState::on_battery;
    status.is_charging = charging == true ? std::nullopt : charging;
  } else {
    // Unreported charging gives unknown even on AC. An idle battery gives plugged_in on AC, but
    // unknown when the providing type was not recognised.
    status.state = !charging ? PowerState::unknown : (*charging ? PowerState::charging : default_state);
    status.is_charging = charging;
  }
  status.battery_percent = percent_of(batteries);
  return status;
}

Result<PowerStatus> read_power_status([[maybe_unused]] const std::filesystem::path& supply_dir) {
#ifdef __APPLE__
  Result<PowerSources> sources = macos::read_sources();
#else
  Result<PowerSources> sources = sysfs::read_sources(sysfs::supply_dir(supply_dir));
#endif
  if (!sources) return sources.error();
  return derive_power_status(*sources);
}

}  // namespace quorvel::power
