#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

class Application;
class AppState;

// What `get_app_config` answers: defaults, then the settings file, then live values.
nlohmann::json settings_snapshot(const AppState& state);

void register_settings_commands(Application& app);

}  // namespace quorvel
