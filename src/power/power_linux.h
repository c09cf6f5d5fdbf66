#pragma once

#include <filesystem>

#include "power/power.h"
#include "util/result.h"

// Power facts from the kernel's power-supply class, for Linux machines.
namespace quorvel::power::sysfs {

inline constexpr const char* kSupplyDirEnv = "QUORVEL_POWER_SUPPLY_DIR";

// /sys/class/power_supply, or the directory named by QUORVEL_POWER_SUPPLY_DIR.
std::filesystem::path supply_dir();

// Maps every supply under `dir` to the facts an IOKit reader would give:
// system batteries become "InternalBattery", UPSes "UPS", and the adapters'
// "online" flags decide the providing type. Device batteries (mice,
// keyboards) do not power the machine and are left out. A missing `dir`
// means a machine without supplies.
Result<PowerSources> read_sources(const std::filesystem::path& dir);

}  // namespace quorvel::power::sysfs
