/*
 * Gives the page commands on the running core's controller. Plain reads and the closing of
 * connections go straight to it, with the target looked up at each call rather than at
 * registration. The two commands that touch the program's own state take a detour: set_allow_lan
 * through lan_access, which records the value, and reload_clash_config through profiles, whose
 * load_locked needs connection_lock.
 */
#include "session/controller_commands.h"

#include <mutex>
#include <string>

#include "context/app_state.h"
#include "context/context.h"
#include "core/controller_client.h"
#include "session/clash.h"
#include "session/lan_access.h"
#include "session/profiles.h"

namespace quorvel {
namespace {

using nlohmann::json;

Status close_all_connections(const ControllerTarget& target) {
  return clash_send(target, http::Method::Delete, "/connections", nullptr, "DELETE /connections");
}

Result<JsonText> pass_through(const ControllerTarget& target, std::string_view path) {
  auto text = clash_get_text(target, path);
  if (!text) return text.error();
  // The body is moved into the reply as text and not parsed here.
  return JsonText{std::move(text).value()};
}

Status reload_clash_config(Context& ctx, const std::string& path) {
  std::lock_guard connection(ctx.state().core.connection_lock);
  return profiles::load_locked(ctx, path);
}

}  // namespace

Result<json> clash_version(const ControllerTarget& target) {
  auto answer = clash_get(target, "/version");
  if (!answer) return answer.error();
  // An answer that is not an object yields end(), so the test below covers it and a missing key
  // alike.
  const auto version = answer->is_object() ? answer->find("version") : answer->end();
  if (version != answer->end() && version->is_string()) return *version;
  return json("unknown");
}

void register_controller_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add("set_allow_lan", [&ctx](bool enabled) { return lan_access::set(ctx, enabled); }, arg::boolean("enabled"));
  table.add("close_all_connections", [&ctx] { return close_all_connections(clash::controller_target(ctx)); });
  table.add("get_clash_config", [&ctx] { return pass_through(clash::controller_target(ctx), "/configs"); });
  table.add("get_proxies", [&ctx] { return pass_through(clash::controller_target(ctx), "/proxies"); });
  table.add("get_clash_version", [&ctx] { return clash_version(clash::controller_target(ctx)); });
  table.add("reload_clash_config", [&ctx](const std::string& path) { return reload_clash_config(ctx, path); },
            arg::string("path"));
}

}  // namespace quorvel
