/*
 * Applies a proxy mode to the running core through its controller and keeps the settings file in
 * step with it. A mode change first reads all it decides on (the parsed configuration, the core's
 * proxies and its present mode), then changes groups, node and core mode, and saves the settings
 * at the end. restore_mode, set_mode and select_advanced take the selection lock themselves, while
 * apply_mode relies on its caller for it. Answers from the core go through one shared parser,
 * which timed checks release once it falls idle.
 */
#include "session/proxy_mode.h"

#include <mutex>

#include "context/app_state.h"
#include "context/context.h"
#include "context/settings.h"
#include "core/controller_client.h"
#include "session/clash.h"
#include "subscription/subscription.h"
#include "util/files.h"
#include "util/memory.h"

namespace quorvel::proxy_mode {

namespace {

using nlohmann::json;

// Clears the fixed choice of an automatic group.
Status unpin(Context& ctx, const std::string& group) {
  // Group names are free text from the configuration, so the name is encoded to stay one path
  // segment; a raw "/" in it would address another resource.
  return clash_delete(clash::controller_target(ctx), "/proxies/" + encode_path_segment(group));
}

// Stops at the first step that fails and leaves the earlier ones applied; put_into_effect then
// returns before the core mode or the settings change.
Status run_plan(Context& ctx, const std::vector<GroupReset>& plan) {
  for (const auto& step : plan) {
    Status done = step.target ? select(ctx, step.group, *step.target) : unpin(ctx, step.group);
    if (!done) return done;
  }
  return {};
}

// The core mode that goes with `mode`; a file without nodes only runs direct.
const char* core_mode_for(Context& ctx, ProxyMode mode) {
  if (!subscription::has_cached_subscription(ctx.state().config_path)) return "Direct";
  // Smart and Advanced both run the core in "Rule"; between these two the core mode makes no
  // difference.
  return mode == ProxyMode::Global ? "Global" : "Rule";
}

// The settings last, so a failure in between leaves the file describing the
// previous state and the next restore puts it back.
Status persist(Context& ctx, ProxyMode mode, const std::optional<std::string>& selector,
               const std::optional<std::string>& node, const std::string& previous_core_mode) {
  Status written = ctx.settings().update([&](json& settings) {
    // `selector` is dereferenced without a test of its own: put_into_effect sets `node` only when
    // there is a selector.
    if (node) remember_node(settings, *selector, *node);
    settings["proxyMode"] = mode_name(mode);
  });
  if (written) return {};
  const std::string& failure = written.error().text;
  // Only the core mode is put back here; group resets and the node selected before it stay as they
  // are in the core.
  if (Status restored = patch_clash_mode(clash::controller_target(ctx), previous_core_mode); !restored) {
    return make_error("save proxy mode failed: " + failure + "; restore core mode failed: " + restored.error().text);
  }
  return make_error("save proxy mode failed (core mode restored): " + failure);
}

// Groups, node, core mode, then the settings. The answer it decides on ends
// here, so its parser is free for the selection read afterwards.
Status put_into_effect(Context& ctx, ProxyMode mode) {
  // Must be read before persist overwrites it, because preferred_node also weighs the mode that is
  // being left.
  const ProxyMode previous_mode = persisted_mode(ctx);
  auto config = read_proxy_config(ctx);
  if (!config) return config.error();
  auto answer = fetch_proxies(ctx);
  if (!answer) return answer.error();
  const ProxySelectionState state = selection_state(mode, **config, *answer);
  if (Status valid = validate_selection(state, answer->proxies()); !valid) return valid;
  std::vector<GroupReset> plan;
  // The other modes keep an empty plan, for which run_plan does nothing and succeeds.
  if (mode == ProxyMode::Smart) {
    auto planned = reset_plan(**config, answer->proxies(), state.main_group);
    if (!planned) return planned.error();
    plan = std::move(planned).value();
  }
  // Last of the reads: a failure up to here leaves the core and the settings as they were. The
  // value is needed before the switch, since persist returns to it when saving fails.
  auto previous_core_mode = core_mode(ctx);
  if (!previous_core_mode) return previous_core_mode.error();

  if (Status reset = run_plan(ctx, plan); !reset) return reset;
  std::optional<std::string> node;
  // Without a selector or a preferred node nothing is selected, and persist then leaves the
  // remembered node alone and stores just the mode.
  if (state.selector) node = preferred_node(state, ctx.settings().read(), previous_mode);
  if (node) {
    if (Status selected = select(ctx, *state.selector, *node); !selected) return selected;
  }
  if (Status switched = patch_clash_mode(clash::controller_target(ctx), core_mode_for(ctx, mode)); !switched) return switched;
  return persist(ctx, mode, state.selector, node, *previous_core_mode);
}

}  // namespace

ProxyMode persisted_mode(Context& ctx) {
  const json settings = ctx.settings().read();
  const auto stored = settings.find("proxyMode");
  if (stored == settings.end() || !stored->is_string()) return ProxyMode::Smart;
  return parse_mode(stored->get<std::string>()).value_or(ProxyMode::Smart);
}

std::filesystem::path configuration_in_use(Context& ctx) {
  const json settings = ctx.settings().read();
  if (const auto profile = settings.find("currentProfile"); profile != settings.end() && profile->is_string()) {
    // The error_code overload does not throw; a path that cannot be examined counts as no file and
    // the active configuration is used.
    std::error_code error;
    if (std::filesystem::is_regular_file(profile->get<std::string>(), error)) return profile->get<std::string>();
  }
  return ctx.state().config_path;
}

Result<std::shared_ptr<const ProxyConfig>> read_proxy_config(Context& ctx) {
  // The parsed configuration is shared with other callers, hence the pointer to const.
  return ctx.state().proxy_config.get(configuration_in_use(ctx), [](const std::filesystem::path& path) {
    auto text = files::read_file(path);
    if (!text) return Result<ProxyConfig>(make_error("read proxy config: " + text.error().text));
    auto config = parse_proxy_config(*text);
    if (!config) return Result<ProxyConfig>(make_error("parse proxy config: " + config.error().text));
    return config;
  });
}

// Each check either ends the chain or schedules the next one after the wait that release_when_idle
// returns. `ctx` is captured by reference, so it has to outlive the tasks still pending in the
// runtime.
void release_idle_parser_after(Context& ctx, ParserKeeper::Clock::duration wait) {
  // Rounded up so that a check does not come before the wait is over: 1.5 ms becomes 2 ms, where a
  // plain cast would give 1 ms.
  ctx.runtime().spawn_after(std::chrono::ceil<std::chrono::milliseconds>(wait), [&ctx] {
    if (const auto again = ctx.state().proxies_parser.release_when_idle()) {
      release_idle_parser_after(ctx, *again);
    } else {
      // The answers have stopped coming: the parser's buffers and the replies built from them are free.
      memory::release_free_memory();
    }
  });
}

Result<ProxiesAnswer> fetch_proxies(Context& ctx) {
  auto body = clash_get_body(clash::controller_target(ctx), "/proxies");
  if (!body) return body.error();
  ParserKeeper& keeper = ctx.state().proxies_parser;
  // Scheduled ahead of the parse, so the check is pending even when parsing fails.
  if (keeper.claim_release_check()) release_idle_parser_after(ctx, keeper.hold());
  return ProxiesAnswer::parse(*body, &keeper);
}

Result<std::string> core_mode(Context& ctx) {
  auto configs = clash_get(clash::controller_target(ctx), "/configs");
  if (!configs) return configs.error();
  // An answer that is not an object yields end(), so it shares the error of one without "mode".
  const auto mode = configs->is_object() ? configs->find("mode") : configs->end();
  if (mode == configs->end() || !mode->is_string()) return make_error("mihomo returned no mode");
  return mode->get<std::string>();
}

Status select(Context& ctx, const std::string& group, const std::string& node) {
  return clash_put(clash::controller_target(ctx), "/proxies/" + encode_path_segment(group), json{{"name", node}});
}

void remember_node(json& settings, const std::string& selector, const std::string& node) {
  settings["currentProxy"] = node;
  settings["homeProxy"] = node;
  settings["currentSelector"] = selector;
}

Result<ProxySelectionState> get_selection(Context& ctx) {
  auto config = read_proxy_config(ctx);
  if (!config) return config.error();
  auto answer = fetch_proxies(ctx);
  if (!answer) return answer.error();
  return selection_state(persisted_mode(ctx), **config, *answer);
}

Result<ProxySelectionState> apply_mode(Context& ctx, ProxyMode mode) {
  if (Status applied = put_into_effect(ctx, mode); !applied) return applied.error();
  // Sent after the settings are saved, so a listener that reads the mode finds the new one. The
  // selection is then fetched again, because the answer the change was decided on predates it; if
  // that fetch fails, the mode is in effect all the same.
  ctx.events().emit("proxy-mode-changed", json(mode_name(mode)));
  return get_selection(ctx);
}

Result<ProxySelectionState> restore_mode(Context& ctx) {
  std::lock_guard selection(ctx.state().core.selection_lock);
  // The mode is read with the lock already held, so a set_mode that got there first is the one
  // re-applied.
  return apply_mode(ctx, persisted_mode(ctx));
}

Result<ProxySelectionState> set_mode(Context& ctx, ProxyMode mode) {
  std::lock_guard selection(ctx.state().core.selection_lock);
  // The result of closing the connections below is dropped: the mode is saved by then, and a
  // failure there does not undo it.
  auto applied = apply_mode(ctx, mode);
  // Open connections would keep the old route.
  if (applied) (void)clash_delete(clash::controller_target(ctx), "/connections");
  return applied;
}

Status select_advanced(Context& ctx, const std::string& group, const std::string& node, bool close_connections) {
  std::lock_guard selection(ctx.state().core.selection_lock);
  // Tested under the lock, so set_mode cannot change the mode between this test and the selection.
  if (persisted_mode(ctx) != ProxyMode::Advanced) return make_error("proxy group selection requires advanced mode");
  if (Status selected = select(ctx, group, node); !selected) return selected;
  if (close_connections) (void)clash_delete(clash::controller_target(ctx), "/connections");
  return {};
}

}  // namespace quorvel::proxy_mode
