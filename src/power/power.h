#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel::power {

enum class PowerState { charging, on_battery, plugged_in, no_battery, unknown };
enum class PowerSource { ac, battery, unknown };

// The power reading sent to the front end; null fields are facts the OS did not give.
struct PowerStatus {
  PowerState state = PowerState::unknown;
  PowerSource power_source = PowerSource::unknown;
  std::optional<bool> has_battery;
  std::optional<bool> is_charging;
  std::optional<int> battery_percent;

  bool operator==(const PowerStatus&) const = default;
};

void to_json(nlohmann::ordered_json& out, const PowerStatus& status);

// Texts of the OS power-source vocabulary that the derivation keys on.
inline constexpr const char* kAcPower = "AC Power";
inline constexpr const char* kBatteryPower = "Battery Power";
inline constexpr const char* kInternalBattery = "InternalBattery";
inline constexpr const char* kUps = "UPS";

// The five facts of one listed power source; absent when the OS did not report them.
struct SourceDescription {
  std::optional<std::string> type;
  std::optional<bool> is_present;
  std::optional<bool> is_charging;
  std::optional<std::int64_t> current_capacity;
  std::optional<std::int64_t> max_capacity;

  bool operator==(const SourceDescription&) const = default;
};

// Everything a reader gathers before the derivation.
struct PowerSources {
  std::optional<std::string> providing_type;
  std::vector<SourceDescription> descriptions;

  bool operator==(const PowerSources&) const = default;
};

PowerStatus derive_power_status(const PowerSources& sources);

// Blocks on the OS; run it on a worker thread. Linux reads `supply_dir`
// instead of the system's directory when it is named.
Result<PowerStatus> read_power_status(const std::filesystem::path& supply_dir);

}  // namespace quorvel::power
