/*
 * Carries out the user's mode and node choices and exposes them as commands. Each change runs
 * inside `locked`, which holds the connection lock for the whole operation, while
 * get_proxy_selection only reads and takes no lock here. Picking a home node checks it against the
 * current selection, switches the core, remembers the node in the settings and then reads the
 * selection afresh for the reply. The advanced commands hand the group and node straight to
 * proxy_mode::select_advanced.
 */
#include "session/selection_commands.h"

#include <mutex>

#include "context/app_state.h"
#include "context/context.h"
#include "context/settings.h"
#include "core/controller_client.h"
#include "session/clash.h"
#include "session/proxy_mode.h"

namespace quorvel {

// A mode outside the three names is refused before any lock is taken.
template <>
Result<proxy_mode::ProxyMode> detail::decode<proxy_mode::ProxyMode>(const nlohmann::json& args, const char* key) {
  // A failure to read the argument as a string is passed on unchanged; only text that was read but
  // names no mode gets the message listing the accepted values.
  auto text = decode<std::string>(args, key);
  if (!text) return text.error();
  if (auto mode = proxy_mode::parse_mode(*text)) return *mode;
  return make_error("unknown variant `" + *text + "`, expected one of `smart`, `global`, `advanced`");
}

namespace {

using proxy_mode::ProxyMode;
using proxy_mode::ProxySelectionState;

Result<JsonText> as_reply(const Result<ProxySelectionState>& state) {
  if (!state) return state.error();
  return JsonText{state->to_json_text()};
}

// The older entry point speaks the core's mode names.
Result<ProxyMode> mode_from_core_name(const std::string& name) {
  // The comparison is exact, so "rule" in lower case ends in the invalid mode error. "Direct" is
  // recognised but has no counterpart here, hence its own message.
  if (name == "Rule") return ProxyMode::Smart;
  if (name == "Global") return ProxyMode::Global;
  if (name == "Direct") return make_error("use smart, global, or advanced mode");
  return make_error("invalid mode: " + name + ", must be Rule/Global/Direct");
}

// Runs `change` under the connection lock; the selection lock is taken
// inside it, so the order is always connection, then selection.
template <class Change>
auto locked(Context& ctx, Change change) {
  // The guard lives until the result has been built, so everything `change` reads or writes falls
  // under the lock.
  std::lock_guard connection(ctx.state().core.connection_lock);
  return change();
}

// A node picked in smart or global mode becomes the home node. The
// selection it is checked against ends here, so its answer's parser is free
// for the next fetch.
Status choose_home_node(Context& ctx, const std::string& proxy, bool close_connections) {
  auto state = proxy_mode::get_selection(ctx);
  if (!state) return state.error();
  if (state->mode == ProxyMode::Advanced) return make_error("advanced mode requires proxy group selection");
  if (!state->has_node(proxy)) return make_error("select a concrete node available in the current mode");
  if (!state->selector) return make_error("no main proxy selector available");
  // The core is switched before the settings are written, so a node the core refuses is not
  // remembered.
  if (Status selected = proxy_mode::select(ctx, *state->selector, proxy); !selected) return selected;
  // The outcome is dropped on purpose: the node is already selected, and a failed close must not
  // keep it from being remembered.
  if (close_connections) (void)clash_delete(clash::controller_target(ctx), "/connections");
  return ctx.settings().update(
      [&](nlohmann::json& settings) { proxy_mode::remember_node(settings, *state->selector, proxy); });
}

// Expects both locks to be held. The selection is fetched a second time because the one used for
// the checks predates the switch and would show the old node.
Result<ProxySelectionState> select_home_locked(Context& ctx, const std::string& proxy, bool close_connections) {
  if (Status chosen = choose_home_node(ctx, proxy, close_connections); !chosen) return chosen.error();
  return proxy_mode::get_selection(ctx);
}

}  // namespace

namespace selection {

Result<ProxySelectionState> set_proxy_mode(Context& ctx, ProxyMode mode) {
  return locked(ctx, [&] { return proxy_mode::set_mode(ctx, mode); });
}

Result<ProxySelectionState> select_home_proxy(Context& ctx, const std::string& proxy, bool close_connections) {
  return locked(ctx, [&] {
    // Held across check, switch, save and final read, so no other holder of this lock can change
    // the selection between them.
    std::lock_guard selection(ctx.state().core.selection_lock);
    return select_home_locked(ctx, proxy, close_connections);
  });
}

}  // namespace selection

void register_selection_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add("get_proxy_selection", [&ctx] { return as_reply(proxy_mode::get_selection(ctx)); });
  table.add(
      "set_proxy_mode",
      [&ctx](ProxyMode mode) { return as_reply(selection::set_proxy_mode(ctx, mode)); },
      Arg<ProxyMode>{"mode"});
  // Replies with a bare status: the new selection that set_proxy_mode returns is dropped, and only
  // its error is passed on.
  table.add(
      "set_mode",
      [&ctx](const std::string& name) -> Status {
        auto mode = mode_from_core_name(name);
        if (!mode) return mode.error();
        auto applied = selection::set_proxy_mode(ctx, *mode);
        if (!applied) return applied.error();
        return {};
      },
      arg::string("mode"));
  table.add(
      "select_home_proxy",
      [&ctx](const std::string& proxy, std::optional<bool> close_connections) {
        // Without the argument connections are closed here, whereas select_proxy below leaves them
        // open by default.
        return as_reply(selection::select_home_proxy(ctx, proxy, close_connections.value_or(true)));
      },
      arg::string("proxy"), arg::optional_boolean("closeConnections"));
  table.add(
      "select_selector",
      [&ctx](const std::string& selector, const std::string& proxy) {
        // Has no closeConnections argument; the fixed false makes it equal to select_proxy with
        // that argument left out.
        return locked(ctx, [&] { return proxy_mode::select_advanced(ctx, selector, proxy, false); });
      },
      arg::string("selector"), arg::string("proxy"));
  table.add(
      "select_proxy",
      [&ctx](const std::string& selector, const std::string& proxy, std::optional<bool> close_connections) {
        return locked(ctx, [&] {
          return proxy_mode::select_advanced(ctx, selector, proxy, close_connections.value_or(false));
        });
      },
      arg::string("selector"), arg::string("proxy"), arg::optional_boolean("closeConnections"));
}

}  // namespace quorvel
