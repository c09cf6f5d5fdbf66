/*
 * Binds named commands to requests on the core's controller. Each handler works out the controller
 * target when it runs, not when it is registered. Read commands hand the answer's JSON text on
 * unchanged, except the version, which is picked out of a parsed answer. The handlers keep a
 * reference to the Application, so it must outlive them.
 */
#include "core/controller_commands.h"

#include <mutex>
#include <string>

#include "app/app_state.h"
#include "app/application.h"
#include "core/controller_client.h"
#include "subscription/profiles.h"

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

Status reload_clash_config(Application& app, const std::string& path) {
  // Held until the load returns, so nothing else that takes this lock to start, stop or reconnect
  // the core can run in the middle of it.
  std::lock_guard connection(app.state().core.connection_lock);
  return profiles::load_locked(app, path);
}

}  // namespace

Result<json> clash_version(const ControllerTarget& target) {
  auto answer = clash_get(target, "/version");
  if (!answer) return answer.error();
  // An answer that is no object, such as the null of an empty 2xx body, gets end() here, so the
  // test below falls through to "unknown" without dereferencing it.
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
