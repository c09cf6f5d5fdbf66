/*
 * Switches the system proxy on and off for the set_system_proxy command. Connecting checks the
 * sign-in, starts the core, makes sure there are nodes to route through, and only then touches the
 * system setting. The system_proxy_enabled flag is changed together with that setting, and
 * connection-changed is emitted afterwards.
 */
#include "proxy/connection.h"

#include "app/app_state.h"
#include "app/application.h"
#include "core/clash.h"
#include "proxy/proxy.h"
#include "proxy/proxy_mode.h"
#include "service/auth.h"
#include "subscription/subscription.h"

namespace quorvel::connection {
namespace {

Status set_system_proxy(Application& app, bool enabled) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  clash::initialize(app);
  if (enabled) {
    // Only switching on needs a login; a signed-out user can still disconnect.
    if (!app.auth().logged_in.get()) return make_error("please sign in before connecting");
    // The core must run before connect_locked(), which queries it for nodes and refuses when it is
    // not running.
    if (Status started = clash::start_locked(app); !started) return started;
    return connect_locked(app);
  }
  // Cleared here and not in disconnect_locked(), so other callers of that function leave the flag
  // as it was.
  state.resume_after_login.set(false);
  return disconnect_locked(app);
}

// Routing the machine through a core without nodes would cut it off.
Status check_nodes(Application& app) {
  if (!subscription::has_cached_subscription(app.state().config_path)) {
    return make_error(
        "No subscription nodes are available. The core is running with a direct-only configuration; renew your "
        "subscription or update the node list before connecting.");
  }
  auto selection = proxy_mode::get_selection(app);
  if (!selection) return selection.error();
  // In advanced mode the selection has no selector and its node list stays empty, so an empty list
  // proves nothing there.
  if (selection->mode != proxy_mode::ProxyMode::Advanced && selection->nodes.empty()) {
    return make_error("mihomo has no available subscription nodes");
  }
  return {};
}

}  // namespace

Status connect_locked(Application& app) {
  if (Status nodes = check_nodes(app); !nodes) return nodes;
  AppState& state = app.state();
  // Read once, so that enabling and the cleanup after a failure use the same pair of ports.
  const std::uint16_t http_port = state.http_port.get();
  const std::uint16_t socks_port = state.socks_port.get();
  Status result = state.system_proxy_enabled.with([&](bool& enabled) -> Status {
    if (state.core.exiting.load() || !clash::is_running(state.core)) return make_error("mihomo is not ready");
    Status applied = proxy::enable_system_proxy(app.system_proxy(), http_port, socks_port);
    enabled = applied.ok();
    // Whatever part of the setting was already applied must not outlive the failure.
    if (!applied) (void)proxy::disable_owned_system_proxy(app.system_proxy(), http_port, socks_port);
    return applied;
  });
  if (result) app.events().emit("connection-changed", true);
  return result;
}

Status disconnect_locked(Application& app) {
  AppState& state = app.state();
  Status result = state.system_proxy_enabled.with([&](bool& enabled) {
    enabled = false;
    return proxy::disable_owned_system_proxy(app.system_proxy(), state.http_port.get(), state.socks_port.get());
  });
  // Emitted even when the removal failed, because the flag is already false by then.
  app.events().emit("connection-changed", false);
  return result;
}

void register_connection_commands(Application& app) {
  app.commands().add("set_system_proxy", [&app](bool enabled) { return set_system_proxy(app, enabled); },
                     arg::boolean("enabled"));
}

}  // namespace quorvel::connection
