#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvel::subscription {

// `path` with the text after the file name's last dot replaced by `extension`
// (config.yaml + "direct.tmp" -> config.direct.tmp).
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// The configuration that lets the core run without any node.
std::string direct_config_text(const std::string& secret);

Status write_direct_config(const std::filesystem::path& path, const std::string& secret);

// Whether the file holds at least one node: a non-empty "proxies" sequence or
// a non-empty "proxy-providers" mapping at the top level. Never fails.
bool has_cached_subscription(const std::filesystem::path& path);

}  // namespace quorvel::subscription
