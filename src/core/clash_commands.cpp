/*
 * Registers the start, stop, restart and status commands; the first three hold connection_lock for
 * their whole sequence, so no other holder sees a half-finished change.
 */
#include "app/app_state.h"
#include "app/application.h"
#include "core/clash.h"
#include "proxy/connection.h"

namespace quorvel::clash {
namespace {

Status stop_clash(Application& app) {
  std::lock_guard connection(app.state().core.connection_lock);
  // The core is stopped even when disconnecting fails. If both steps fail, the error from stopping
  // is the one returned.
  Status disconnected = connection::disconnect_locked(app);
  Status stopped = stop_locked(app);
  return stopped ? disconnected : stopped;
}

Status restart_clash(Application& app) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  // Read before disconnecting, because it decides at the end whether to connect again. A failure
  // in any step ends the restart there.
  const bool was_connected = state.system_proxy_enabled.get();
  if (Status disconnected = connection::disconnect_locked(app); !disconnected) return disconnected;
  if (Status stopped = stop_locked(app); !stopped) return stopped;
  if (Status started = start_locked(app); !started) return started;
  if (was_connected) return connection::connect_locked(app);
  return {};
}

}  // namespace

void register_core_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add("start_clash", [&app] {
    std::lock_guard connection(app.state().core.connection_lock);
    return start_locked(app);
  });
  table.add("stop_clash", [&app] { return stop_clash(app); });
  table.add("restart_clash", [&app] { return restart_clash(app); });
  table.add("is_running", [&app] { return Result<nlohmann::json>(is_running(app.state().core)); });
}

}  // namespace quorvel::clash
