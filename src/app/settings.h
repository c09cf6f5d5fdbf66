#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace quorvel {

class AppState;

// The settings object of "configs.json". A missing, unreadable or
// unparsable file, or one that is not an object, reads as an empty object.
nlohmann::json read_configs(const AppState& state);

// Rewrites "configs.json" in place, pretty-printed. The error is the OS text.
Status write_configs(const AppState& state, const nlohmann::json& settings);

// Read-modify-write of one key; the usual way settings are changed.
Status store_setting(const AppState& state, std::string_view key, nlohmann::json value);

// A stored boolean, false when absent or of another type.
bool settings_flag(const nlohmann::json& settings, std::string_view key);

}  // namespace quorvel
