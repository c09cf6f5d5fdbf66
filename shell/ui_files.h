#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace quorvel::shell {

// Maps the path of an app URL onto a regular file under `root`. The empty
// path and "/" mean "index.html". Anything that would leave `root`, through
// ".." or through a symlink, is refused.
Result<std::filesystem::path> resolve_ui_file(const std::filesystem::path& root, std::string_view url_path);

// The MIME type a web view needs for a front-end file, by its extension.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace quorvel::shell
