#pragma once

#include <filesystem>

#include "util/result.h"

namespace quorvel::platform {

inline constexpr const char* kAppIdentifier = "com.quorvel.desktop";

// The per-user application-data directory: `override_dir` when it is named,
// else the platform's conventional place for the app identifier under
// `home` (or `xdg_data_home` on Linux when it is absolute).
Result<std::filesystem::path> resolve_data_dir(const std::filesystem::path& override_dir,
                                               const std::filesystem::path& home,
                                               const std::filesystem::path& xdg_data_home);

// Absolute path of the running executable.
Result<std::filesystem::path> executable_path();

}  // namespace quorvel::platform
