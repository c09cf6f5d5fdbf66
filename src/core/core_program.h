#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quorvel::clash {

// Where the core program is: `configured` when it is named, else
// `binaries/mihomo` in the application's resources, else the first `mihomo`
// in the directories of `search_path` (a PATH value). Only absolute PATH
// entries count, so the working directory never supplies the core.
Result<std::filesystem::path> locate_core(const std::filesystem::path& configured,
                                          const std::filesystem::path& resource_dir, std::string_view search_path);

}  // namespace quorvel::clash
