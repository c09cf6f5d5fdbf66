/*
 * Exposes starting, stopping, restarting and querying the core as commands. Those that change the
 * core hold connection_lock for their whole sequence, as the _locked functions require; the query
 * just reads the status.
 */
#include "context/app_state.h"
#include "context/context.h"
#include "session/clash.h"
#include "session/connection.h"

namespace quorvel::clash {
namespace {

Status stop_clash(Context& ctx) {
  std::lock_guard connection(ctx.state().core.connection_lock);
  auto [disconnected, stopped] = connection::disconnect_and_stop_locked(ctx);
  // A stop failure takes precedence here; otherwise the result of the disconnect is returned.
  return stopped ? disconnected : stopped;
}

Status restart_clash(Context& ctx) {
  AppState& state = ctx.state();
  std::lock_guard connection(state.core.connection_lock);
  // Read before disconnecting, which may change it, so that the restart can restore the
  // connection. A failure at any step returns at once, leaving the later steps undone.
  const bool was_connected = state.system_proxy_enabled.get();
  if (Status disconnected = connection::disconnect_locked(ctx); !disconnected) return disconnected;
  if (Status stopped = stop_locked(ctx); !stopped) return stopped;
  if (Status started = start_locked(ctx); !started) return started;
  if (was_connected) return connection::connect_locked(ctx);
  return {};
}

}  // namespace

void register_core_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add("start_clash", [&ctx] {
    std::lock_guard connection(ctx.state().core.connection_lock);
    return start_locked(ctx);
  });
  table.add("stop_clash", [&ctx] { return stop_clash(ctx); });
  table.add("restart_clash", [&ctx] { return restart_clash(ctx); });
  table.add("is_running", [&ctx] { return Result<nlohmann::json>(is_running(ctx.state().core)); });
}

}  // namespace quorvel::clash
