#pragma once

#include <filesystem>

#include "util/result.h"

namespace quorvel::platform {

inline constexpr const char* kAppIdentifier = "com.quorvel.desktop";

// The per-user application-data directory: QUORVEL_DATA_DIR when set, else
// the platform's conventional place for the app identifier.
Result<std::filesystem::path> resolve_data_dir();

// Absolute path of the running executable.
Result<std::filesystem::path> executable_path();

}  // namespace quorvel::platform
