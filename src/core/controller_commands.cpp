#include "core/controller_commands.h"

#include <mutex>
#include <string>

#include "app/app_state.h"
#include "app/application.h"
#include "app/settings.h"
#include "core/controller_client.h"

namespace quorvel {
namespace {

using nlohmann::json;

Status set_allow_lan(const ControllerTarget& target, bool enabled) {
  const json body = {{"allow-lan", enabled}};
  return clash_send(target, http::Method::Patch, "/configs", &body, "PATCH /configs allow-lan");
}

Status close_all_connections(const ControllerTarget& target) {
  return clash_send(target, http::Method::Delete, "/connections", nullptr, "DELETE /connections");
}

Result<JsonText> pass_through(const ControllerTarget& target, std::string_view path) {
  auto text = clash_get_text(target, path);
  if (!text) return text.error();
  return JsonText{std::move(text).value()};
}

// Earlier steps are not undone when a later one fails: the core keeps the
// new file and the setting keeps the new path.
Status reload_clash_config(Application& app, const std::string& path) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  // Still to join this sequence with the subscription store and the proxy
  // mode: ensure_cached_dns(path) before the PUT, restore_mode(app) at the end.
  if (Status loaded = clash_put(app, "/configs?force=true", json{{"path", path}}); !loaded) return loaded;
  return store_setting(state, "currentProfile", path);
}

}  // namespace

Result<json> clash_version(const ControllerTarget& target) {
  auto answer = clash_get(target, "/version");
  if (!answer) return answer.error();
  const auto version = answer->is_object() ? answer->find("version") : answer->end();
  if (version != answer->end() && version->is_string()) return *version;
  return json("unknown");
}

void register_controller_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add("set_allow_lan", [&app](bool enabled) { return set_allow_lan(controller_target(app), enabled); },
            arg::boolean("enabled"));
  table.add("close_all_connections", [&app] { return close_all_connections(controller_target(app)); });
  table.add("get_clash_config", [&app] { return pass_through(controller_target(app), "/configs"); });
  table.add("get_proxies", [&app] { return pass_through(controller_target(app), "/proxies"); });
  table.add("get_clash_version", [&app] { return clash_version(controller_target(app)); });
  table.add("reload_clash_config", [&app](const std::string& path) { return reload_clash_config(app, path); },
            arg::string("path"));
}

}  // namespace quorvel
