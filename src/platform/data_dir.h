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

// The files shipped with the program at `executable` (front end, icons, core):
// `resources` beside it in a build tree, else `Contents/Resources` of a macOS
// bundle or `share/quorvel` under the prefix it was installed to.
std::filesystem::path resource_dir(const std::filesystem::path& executable);

}  // namespace quorvel::platform
