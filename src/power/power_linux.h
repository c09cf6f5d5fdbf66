#pragma once

#include <filesystem>

#include "power/power.h"
#include "util/result.h"

// Power facts from the kernel's power-supply class, for Linux machines.
namespace quorvel::power::sysfs {

// `override_dir` when it is named, /sys/class/power_supply otherwise.
std::filesystem::path supply_dir(const std::filesystem::path& override_dir);

// Maps every supply under `dir` to the facts an IOKit reader would give:
// system batteries become "InternalBattery", UPSes "UPS", and the adapters'
// "online" flags decide the providing type. Device batteries (mice,
// keyboards) do not power the machine and are left out. A missing `dir`
// means a machine without supplies.
Result<PowerSources> read_sources(const std::filesystem::path& dir);

}  // namespace quorvel::power::sysfs
