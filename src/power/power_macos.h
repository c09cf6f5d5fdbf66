#pragma once

#include "power/power.h"
#include "util/result.h"

// Power facts from IOKit's power-source snapshot; built on macOS only.
namespace quorvel::power::macos {

Result<PowerSources> read_sources();

}  // namespace quorvel::power::macos
