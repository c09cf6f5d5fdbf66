/*
 * Loads and saves the settings object, with a change of one key made by reading the whole file and
 * writing it back.
 */
#include "app/settings.h"

#include <system_error>

#include "app/app_state.h"
#include "util/files.h"

namespace quorvel {

nlohmann::json read_configs(const AppState& state) {
  auto text = files::read_file(state.configs_json_path());
  if (!text) return nlohmann::json::object();
  // With exceptions off, bad text gives a discarded value, which the object test below also
  // catches.
  nlohmann::json settings = nlohmann::json::parse(*text, nullptr, false);
  if (!settings.is_object()) return nlohmann::json::object();
  return settings;
}

Status write_configs(const AppState& state, const nlohmann::json& settings) {
  const auto path = state.configs_json_path();
  if (Status created = files::create_dirs(path.parent_path()); !created) return created;
  return files::write_in_place(path, settings.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

Status store_setting(const AppState& state, std::string_view key, nlohmann::json value) {
  nlohmann::json settings = read_configs(state);
  settings[std::string(key)] = std::move(value);
  return write_configs(state, settings);
}

bool settings_flag(const nlohmann::json& settings, std::string_view key) {
  const auto found = settings.find(key);
  // Reading a bool from a value of another type would throw, so the type test must come first.
  return found != settings.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace quorvel
