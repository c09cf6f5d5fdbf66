/*
 * Registers the commands that read and change the proxy selection. Each changing command takes the
 * connection lock through locked() and then the selection lock, while get_proxy_selection takes
 * neither. Handlers pass the work to proxy_mode, except for picking a home node, which
 * select_home() does here. Commands that return a selection turn it into JSON text through
 * as_reply().
 */
#include "proxy/selection_commands.h"

#include <mutex>

#include "app/app_state.h"
#include "app/application.h"
#include "app/settings.h"
#include "core/controller_client.h"
#include "proxy/proxy_mode.h"

namespace quorvel {

// A mode outside the three names is refused before any lock is taken.
template <>
Result<proxy_mode::ProxyMode> detail::decode<proxy_mode::ProxyMode>(const nlohmann::json& args, const char* key) {
  // A missing or mistyped argument returns the text decoder's own error. The match in parse_mode()
  // is exact, so `Smart` with a capital is refused.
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
  // For the changing commands this runs after locked() has returned, so writing a large node list
  // holds up no one waiting for the connection lock. The state keeps the parsed answer alive until
  // the text is built.
  return JsonText{state->to_json_text()};
}

// The older entry point speaks the core's mode names.
Result<ProxyMode> mode_from_core_name(const std::string& name) {
  if (name == "Rule") return ProxyMode::Smart;
  if (name == "Global") return ProxyMode::Global;
  // "Direct" is a valid core mode but has no ProxyMode, so it gets a hint of its own instead of
  // the invalid-mode error.
  if (name == "Direct") return make_error("use smart, global, or advanced mode");
  return make_error("invalid mode: " + name + ", must be Rule/Global/Direct");
}

// A node picked in smart or global mode becomes the home node.
Result<ProxySelectionState> select_home(Application& app, const std::string& proxy, bool close_connections) {
  auto state = proxy_mode::get_selection(app);
  if (!state) return state;
  if (state->mode == ProxyMode::Advanced) return make_error("advanced mode requires proxy group selection");
  // Only names from the current node list pass, so a group or a built-in entry such as DIRECT
  // cannot become the home node.
  if (!state->has_node(proxy)) return make_error("select a concrete node available in the current mode");
  if (!state->selector) return make_error("no main proxy selector available");
  if (Status selected = proxy_mode::select(app, *state->selector, proxy); !selected) return selected.error();
  if (close_connections) (void)clash_delete(app, "/connections");
  // The settings are touched only after the core has accepted the node, so a refused choice is not
  // remembered.
  nlohmann::json settings = read_configs(app.state());
  proxy_mode::remember_node(settings, *state->selector, proxy);
  if (Status saved = write_configs(app.state(), settings); !saved) return saved.error();
  // Fetched anew, so that the reply names the new node as selected.
  return proxy_mode::get_selection(app);
}

// Runs `change` under the connection lock; the selection lock is taken
// inside it, so the order is always connection, then selection.
template <class Change>
auto locked(Application& app, Change change) {
  // Held until change() has produced its result; a selection lock taken inside is therefore
  // released first.
  std::lock_guard connection(app.state().core.connection_lock);
  return change();
}

}  // namespace

void register_selection_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add("get_proxy_selection", [&app] { return as_reply(proxy_mode::get_selection(app)); });
  table.add(
      "set_proxy_mode",
      [&app](ProxyMode mode) { return as_reply(locked(app, [&] { return proxy_mode::set_mode(app, mode); })); },
      Arg<ProxyMode>{"mode"});
  table.add(
      "set_mode",
      [&app](const std::string& name) -> Status {
        auto mode = mode_from_core_name(name);
        if (!mode) return mode.error();
        auto applied = locked(app, [&] { return proxy_mode::set_mode(app, *mode); });
        // This command reports only success or failure and drops the selection that set_mode()
        // returns.
        if (!applied) return applied.error();
        return {};
      },
      arg::string("mode"));
  table.add(
      "select_home_proxy",
      [&app](const std::string& proxy, std::optional<bool> close_connections) {
        return as_reply(locked(app, [&] {
          // set_mode() and select_advanced() take this lock themselves; select_home() does not, so
          // it is taken here.
          std::lock_guard selection(proxy_mode::SELECTION_LOCK);
          // Picking a home node closes open connections unless told otherwise, while select_proxy
          // below leaves them open by default.
          return select_home(app, proxy, close_connections.value_or(true));
        }));
      },
      arg::string("proxy"), arg::optional_boolean("closeConnections"));
  table.add(
      "select_selector",
      [&app](const std::string& selector, const std::string& proxy) {
        // The fixed false means this command leaves open connections alone.
        return locked(app, [&] { return proxy_mode::select_advanced(app, selector, proxy, false); });
      },
      arg::string("selector"), arg::string("proxy"));
  table.add(
      "select_proxy",
      [&app](const std::string& selector, const std::string& proxy, std::optional<bool> close_connections) {
        return locked(app, [&] {
          return proxy_mode::select_advanced(app, selector, proxy, close_connections.value_or(false));
        });
      },
      arg::string("selector"), arg::string("proxy"), arg::optional_boolean("closeConnections"));
}

}  // namespace quorvel
