/*
 * Carries the selection modes over to the running core and records them in the settings file.
 * apply_mode() gathers the configuration, the core's proxies and its current mode first, and
 * refuses bad input before it changes anything. It then resets groups, selects the node, switches
 * the core mode and saves. restore_mode() and set_mode() wrap it in SELECTION_LOCK, and
 * get_selection() rebuilds the view from the file and the core on each call.
 */
#include "proxy/proxy_mode.h"

#include <mutex>

#include "app/app_state.h"
#include "app/application.h"
#include "app/settings.h"
#include "core/controller_client.h"
#include "subscription/subscription.h"
#include "util/files.h"

namespace quorvel::proxy_mode {

FifoLock SELECTION_LOCK;

namespace {

using nlohmann::json;

// Clears the fixed choice of an automatic group.
Status unpin(Application& app, const std::string& group) {
  return clash_delete(app, "/proxies/" + encode_path_segment(group));
}

Status run_plan(Application& app, const std::vector<GroupReset>& plan) {
  for (const auto& step : plan) {
    // A step without a target clears an automatic group's pinned choice. The first failure ends
    // the run, and the steps before it stay applied.
    Status done = step.target ? select(app, step.group, *step.target) : unpin(app, step.group);
    if (!done) return done;
  }
  return {};
}

// The core mode that goes with `mode`; a file without nodes only runs direct.
const char* core_mode_for(Application& app, ProxyMode mode) {
  if (!subscription::has_cached_subscription(app.state().config_path)) return "Direct";
  // Advanced maps to "Rule" as smart does: the difference between the two lies in how groups are
  // chosen, not in the core's mode.
  return mode == ProxyMode::Global ? "Global" : "Rule";
}

// The settings last, so a failure in between leaves the file describing the
// previous state and the next restore puts it back.
Status persist(Application& app, ProxyMode mode, const std::optional<std::string>& selector,
               const std::optional<std::string>& node, const std::string& previous_core_mode) {
  json settings = read_configs(app.state());
  // apply_mode() fills node only when there is a selector, so the dereference has a value. Without
  // a node the remembered one is left untouched.
  if (node) remember_node(settings, *selector, *node);
  settings["proxyMode"] = mode_name(mode);
  Status written = write_configs(app.state(), settings);
  if (written) return {};
  const std::string& failure = written.error().text;
  // Only the core mode is put back here; group choices made earlier in apply_mode() stay as they
  // are.
  if (Status restored = patch_clash_mode(app, previous_core_mode); !restored) {
    return make_error("save proxy mode failed: " + failure + "; restore core mode failed: " + restored.error().text);
  }
  return make_error("save proxy mode failed (core mode restored): " + failure);
}

}  // namespace

ProxyMode persisted_mode(Application& app) {
  const json settings = read_configs(app.state());
  const auto stored = settings.find("proxyMode");
  if (stored == settings.end() || !stored->is_string()) return ProxyMode::Smart;
  // Unknown text falls back to smart just as a missing key does.
  return parse_mode(stored->get<std::string>()).value_or(ProxyMode::Smart);
}

std::filesystem::path configuration_in_use(Application& app) {
  const json settings = read_configs(app.state());
  if (const auto profile = settings.find("currentProfile"); profile != settings.end() && profile->is_string()) {
    std::error_code error;
    // The error_code overload reports an inaccessible path as false instead of throwing, which
    // leads to the fallback below.
    if (std::filesystem::is_regular_file(profile->get<std::string>(), error)) return profile->get<std::string>();
  }
  return app.state().config_path;
}

Result<ProxyConfig> read_proxy_config(Application& app) {
  auto text = files::read_file(configuration_in_use(app));
  if (!text) return make_error("read proxy config: " + text.error().text);
  auto config = parse_proxy_config(*text);
  if (!config) return make_error("parse proxy config: " + config.error().text);
  return config;
}

Result<ProxiesAnswer> fetch_proxies(Application& app) {
  auto body = clash_get_body(controller_target(app), "/proxies");
  if (!body) return body.error();
  // The answer owns its parsed data, so it stays usable after body is gone.
  return ProxiesAnswer::parse(*body);
}

Result<std::string> core_mode(Application& app) {
  auto configs = clash_get(app, "/configs");
  if (!configs) return configs.error();
  // A reply that is not an object takes the same end() path as one without the key, so both give
  // the same error.
  const auto mode = configs->is_object() ? configs->find("mode") : configs->end();
  if (mode == configs->end() || !mode->is_string()) return make_error("mihomo returned no mode");
  return mode->get<std::string>();
}

Status select(Application& app, const std::string& group, const std::string& node) {
  return clash_put(app, "/proxies/" + encode_path_segment(group), json{{"name", node}});
}

void remember_node(json& settings, const std::string& selector, const std::string& node) {
  settings["currentProxy"] = node;
  // preferred_node() looks at homeProxy first and at currentProxy only when that is missing, so
  // both are written together.
  settings["homeProxy"] = node;
  settings["currentSelector"] = selector;
}

Result<ProxySelectionState> get_selection(Application& app) {
  auto config = read_proxy_config(app);
  if (!config) return config.error();
  auto answer = fetch_proxies(app);
  if (!answer) return answer.error();
  return selection_state(persisted_mode(app), *config, answer->proxies());
}

Result<ProxySelectionState> apply_mode(Application& app, ProxyMode mode) {
  // Read before persist() overwrites it; preferred_node() needs to know which mode is being left.
  const ProxyMode previous_mode = persisted_mode(app);
  auto config = read_proxy_config(app);
  if (!config) return config.error();
  auto answer = fetch_proxies(app);
  if (!answer) return answer.error();
  const ProxySelectionState state = selection_state(mode, *config, answer->proxies());
  // From here to the run_plan() call nothing is changed, so an early return leaves core and
  // settings as they were.
  if (Status valid = validate_selection(state, answer->proxies()); !valid) return valid.error();
  std::vector<GroupReset> plan;
  // Only smart mode puts the other groups back to their defaults; global and advanced leave them
  // alone.
  if (mode == ProxyMode::Smart) {
    auto planned = reset_plan(*config, answer->proxies(), state.main_group);
    if (!planned) return planned.error();
    plan = std::move(planned).value();
  }
  // Fetched before the switch, as persist() needs it to undo the mode change when saving fails.
  auto previous_core_mode = core_mode(app);
  if (!previous_core_mode) return previous_core_mode.error();

  if (Status reset = run_plan(app, plan); !reset) return reset.error();
  std::optional<std::string> node;
  // In advanced mode there is no selector, so no node is chosen and the groups keep their current
  // members.
  if (state.selector) node = preferred_node(state, read_configs(app.state()), previous_mode);
  if (node) {
    if (Status selected = select(app, *state.selector, *node); !selected) return selected.error();
  }
  if (Status switched = patch_clash_mode(app, core_mode_for(app, mode)); !switched) return switched.error();
  if (Status saved = persist(app, mode, state.selector, node, *previous_core_mode); !saved) return saved.error();

  app.events().emit("proxy-mode-changed", json(mode_name(mode)));
  // Asks the core again, so the returned view shows the node just selected and not the state from
  // before the change.
  return get_selection(app);
}

Result<ProxySelectionState> restore_mode(Application& app) {
  std::lock_guard selection(SELECTION_LOCK);
  // Old and new mode are the same here, so preferred_node() puts the remembered node ahead of the
  // one the core reports.
  return apply_mode(app, persisted_mode(app));
}

Result<ProxySelectionState> set_mode(Application& app, ProxyMode mode) {
  std::lock_guard selection(SELECTION_LOCK);
  auto applied = apply_mode(app, mode);
  // Open connections would keep the old route.
  if (applied) (void)clash_delete(app, "/connections");
  return applied;
}

Status select_advanced(Application& app, const std::string& group, const std::string& node, bool close_connections) {
  std::lock_guard selection(SELECTION_LOCK);
  // Checked under the lock, so set_mode() cannot change the mode between this test and the
  // selection.
  if (persisted_mode(app) != ProxyMode::Advanced) return make_error("proxy group selection requires advanced mode");
  if (Status selected = select(app, group, node); !selected) return selected;
  if (close_connections) (void)clash_delete(app, "/connections");
  return {};
}

}  // namespace quorvel::proxy_mode
