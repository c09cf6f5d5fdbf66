/*
 * Registers the commands that prepare the data directory, change settings and steer the main
 * window, and builds the settings snapshot. Handlers go from the table through the application to
 * its state, settings file, shell or login facility. The setters for hold proxy, auto connect and
 * auto launch take the core's connection lock, so their work is not interleaved with other holders
 * of it. The snapshot layers defaults, stored values and live state in that order.
 */
#include "app/settings_commands.h"

#include <mutex>

#include "app/application.h"
#include "context/app_state.h"
#include "context/settings.h"
#include "platform/launch_at_login.h"
#include "subscription/subscription.h"
#include "tray/tray.h"
#include "util/core_endpoints.h"
#include "util/files.h"
#include "util/utf8.h"

namespace quorvel {
namespace {

using nlohmann::json;

Status create_data_dirs(const AppState& state) {
  for (const auto& dir : {state.data_dir, state.clash_configs_dir(), state.configs_dir()}) {
    if (Status created = files::create_dirs(dir); !created) return created;
  }
  return {};
}

Result<json> init_app(const AppState& state) {
  if (Status created = create_data_dirs(state); !created) return created.error();
  const std::string secret = state.controller_secret.get();
  std::error_code unknown;
  // An existing file is left alone, and so is one whose presence could not be determined: only a
  // definite absence leads to a write, so a passing access error cannot replace a configuration in
  // use.
  if (!std::filesystem::exists(state.config_path, unknown) && !unknown) {
    if (Status written = files::write_atomic(state.config_path, subscription::direct_config_text(secret)); !written) {
      return written.error();
    }
  }
  return json{{"state", {{"alert", false}}},
              {"init", ""},
              {"dataDir", utf8::lossy(state.data_dir.native())},
              {"configPath", utf8::lossy(state.config_path.native())},
              {"secret", secret}};
}

Status set_hold_proxy(Application& app, bool enabled) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  state.hold_proxy.set(enabled);
  return app.settings().store("holdProxy", enabled);
}

Status set_auto_connect(Application& app, bool enabled) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  // The event goes out only after the write succeeded, so listeners that reread the settings find
  // the new value.
  if (Status stored = app.settings().store("autoConnect", enabled); !stored) return stored;
  app.events().emit("connection-changed", state.system_proxy_enabled.get());
  return {};
}

Status set_auto_launch(Application& app, bool enabled) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  LaunchAtLogin& facility = app.launch_at_login();
  // The login facility is asked first, so a refused change is not recorded as done.
  if (Status changed = enabled ? facility.enable() : facility.disable(); !changed) return changed;
  return app.settings().store("startWithSystem", enabled);
}

Status set_minimized(Shell& shell, bool enabled) {
  if (!shell.has_window(kMainWindow)) return {};
  return shell.set_minimized(kMainWindow, enabled);
}

Status handle_window_event(Application& app, const std::string& event) {
  // Without a main window even an unknown event name succeeds, since this test comes before the
  // names are looked at.
  if (!app.shell().has_window(kMainWindow)) return {};
  if (event == "miniWindow") return app.shell().set_minimized(kMainWindow, true);
  if (event == "closeWindow") {
    hide_main_window(app);
    return {};
  }
  return make_error("unknown window event: " + event);
}

}  // namespace

json settings_snapshot(const AppState& state, const Settings& file) {
  json snapshot = {
      {"controllerPort", std::to_string(kControllerPort)},
      {"secret", state.controller_secret.get()},
      {"currentProfile", utf8::lossy(state.config_path.native())},
      {"currentProxy", ""},
      {"currentSelector", "Proxy"},
      {"systemProxy", false},
      {"autoConnect", false},
      {"socksPort", kSocksPort},
      {"httpPort", kHttpPort},
      {"startWithSystem", false},
      {"holdProxy", false},
      {"launchMinimized", false},
      {"subscriptionUpdatedAt", nullptr},
  };
  const json settings = file.read();
  // Stored keys replace the defaults, and keys without a default pass through as well. This must
  // come before the assignments below, or a stale systemProxy or malformed autoConnect in the file
  // would hide the live or checked value.
  for (const auto& [key, value] : settings.items()) snapshot[key] = value;

  // Taken once, so the ready tests and the core entry describe the same moment.
  const CoreStatus core = state.core.status();
  const auto notice = state.subscription_notice.get();
  snapshot["subscriptionAvailable"] = subscription::has_cached_subscription(state.config_path);
  snapshot["subscriptionNotice"] = notice ? json(*notice) : json(nullptr);
  snapshot["systemProxy"] = state.system_proxy_enabled.get() && core.ready;
  // A stopped core serves nobody, and a new one starts from its file.
  snapshot["allowLan"] = state.core_allow_lan.get() && core.ready;
  snapshot["autoConnect"] = settings_flag(settings, "autoConnect");
  const auto updated_at = settings.find("subscriptionUpdatedAt");
  // The unsigned test comes first because a value above the signed range could turn negative in
  // the conversion. 1700000000 is kept, while -5, 1.5 and text become null.
  const bool valid_time = updated_at != settings.end() && updated_at->is_number_integer() &&
                          (updated_at->is_number_unsigned() || updated_at->get<std::int64_t>() >= 0);
  snapshot["subscriptionUpdatedAt"] = valid_time ? *updated_at : json(nullptr);
  snapshot["core"] = to_json<json>(core);
  return snapshot;
}

void register_settings_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add("init_app", [&app] { return init_app(app.state()); });
  table.add("get_app_config", [&app] { return Result<json>(settings_snapshot(app.state(), app.settings())); });
  // Both names lead to the same handler, so a caller of either changes the one holdProxy setting.
  for (const char* name : {"set_keep_alive", "set_hold_proxy"}) {
    table.add(name, [&app](bool enabled) { return set_hold_proxy(app, enabled); }, arg::boolean("enabled"));
  }
  table.add("set_auto_connect", [&app](bool enabled) { return set_auto_connect(app, enabled); },
            arg::boolean("enabled"));
  table.add("set_auto_launch", [&app](bool enabled) { return set_auto_launch(app, enabled); },
            arg::boolean("enabled"));
  table.add("is_auto_launch_enabled", [&app] { return app.launch_at_login().is_enabled(); });
  table.add(
      "set_traffic_display",
      [&app](bool enabled) {
        app.state().traffic_display.store(enabled);
        // The flag is stored before the tray is told, so a tray that reads it during the call sees
        // the new value. The pointer is tested because there may be no tray.
        if (tray::Tray* tray = app.tray()) tray->traffic_display_changed();
        return Status{};
      },
      arg::boolean("enabled"));
  table.add("is_traffic_display_enabled", [&app] { return Result<json>(app.state().traffic_display.load()); });
  table.add("set_minimized", [&app](bool enabled) { return set_minimized(app.shell(), enabled); },
            arg::boolean("enabled"));
  table.add("handle_window_event", [&app](const std::string& event) { return handle_window_event(app, event); },
            arg::string("event"));
  table.add("relaunch", [&app] {
    app.shell().relaunch();
    return Status{};
  });
}

}  // namespace quorvel
