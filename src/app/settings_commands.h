#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

class Application;
class AppState;
class Settings;

// What `get_app_config` answers: defaults, then the settings file, then live values.
nlohmann::json settings_snapshot(const AppState& state, const Settings& file);

void register_settings_commands(Application& app);

}  // namespace quorvel
