/*
 * Connects and disconnects the machine by changing the system proxy together with the program's
 * own record of it. set_system_proxy takes connection_lock and hands over to the _locked
 * functions, which expect it held. Connecting goes through sign-in check, core start, node check
 * and proxy change in that order, so a refusal at one stage keeps the later ones from running.
 * system_proxy_enabled changes under its own lock along with the real setting; a completed connect
 * and each disconnect then emit "connection-changed".
 */
#include "session/connection.h"

#include "context/app_state.h"
#include "context/context.h"
#include "service/auth_state.h"
#include "session/clash.h"
#include "session/proxy.h"
#include "session/proxy_mode.h"
#include "subscription/subscription.h"
#include "util/core_endpoints.h"

namespace quorvel::connection {
namespace {

// Routing the machine through a core without nodes would cut it off.
Status check_nodes(Context& ctx) {
  if (!subscription::has_cached_subscription(ctx.state().config_path)) {
    return make_error(
        "No subscription nodes are available. The core is running with a direct-only configuration; renew your "
        "subscription or update the node list before connecting.");
  }
  auto selection = proxy_mode::get_selection(ctx);
  if (!selection) return selection.error();
  // Advanced mode passes with an empty node list; in the other modes an empty list refuses the
  // connection.
  if (selection->mode != proxy_mode::ProxyMode::Advanced && selection->nodes.empty()) {
    return make_error("mihomo has no available subscription nodes");
  }
  return {};
}

}  // namespace

Status set_system_proxy(Context& ctx, bool enabled) {
  AppState& state = ctx.state();
  std::lock_guard connection(state.core.connection_lock);
  clash::initialize(ctx);
  if (enabled) {
    if (!ctx.auth().logged_in.get()) return make_error("please sign in before connecting");
    if (Status started = clash::start_locked(ctx); !started) return started;
    return connect_locked(ctx);
  }
  // Cleared before the disconnect, so a failure there cannot leave the wish standing.
  state.resume_after_login.set(false);
  return disconnect_locked(ctx);
}

Status connect_locked(Context& ctx) {
  if (Status nodes = check_nodes(ctx); !nodes) return nodes;
  AppState& state = ctx.state();
  Status result = state.system_proxy_enabled.with([&](bool& enabled) -> Status {
    // Refusing here returns before the flag is touched, so it keeps its earlier value.
    if (state.core.exiting.load() || !clash::is_running(state.core)) return make_error("mihomo is not ready");
    Status applied = proxy::enable_system_proxy(ctx.system_proxy(), kHttpPort, kSocksPort);
    enabled = applied.ok();
    // Whatever part of the setting was already applied must not outlive the failure.
    if (!applied) (void)proxy::disable_owned_system_proxy(ctx.system_proxy(), kHttpPort, kSocksPort);
    // The caller gets the error from enabling; the rollback's own result is dropped.
    return applied;
  });
  if (result) ctx.events().emit("connection-changed", true);
  return result;
}

TakedownResult disconnect_and_stop_locked(Context& ctx) {
  Status disconnected = disconnect_locked(ctx);
  return {std::move(disconnected), clash::stop_locked(ctx)};
}

Status disconnect_locked(Context& ctx) {
  AppState& state = ctx.state();
  Status result = state.system_proxy_enabled.with([&](bool& enabled) {
    enabled = false;
    return proxy::disable_owned_system_proxy(ctx.system_proxy(), kHttpPort, kSocksPort);
  });
  // Sent even when releasing the proxy failed, because the flag is already false by then.
  ctx.events().emit("connection-changed", false);
  return result;
}

void register_connection_commands(Context& ctx) {
  ctx.commands().add("set_system_proxy", [&ctx](bool enabled) { return set_system_proxy(ctx, enabled); },
                     arg::boolean("enabled"));
}

}  // namespace quorvel::connection
