#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel {

class Application;
class AppState;

// The core configuration `init_app` writes on a first start.
std::string default_core_config(const std::string& secret);

// What `get_app_config` answers: defaults, then the settings file, then live values.
nlohmann::json settings_snapshot(const AppState& state);

void register_settings_commands(Application& app);

}  // namespace quorvel
