#pragma once

#include <string>

#include "proxy/selection_model.h"
#include "util/result.h"

namespace quorvel {

class Context;

// The user's mode and node choices, from the page or the tray. Each takes the
// connection lock, then the selection lock.
namespace selection {

// Puts `mode` into effect and closes every connection.
Result<proxy_mode::ProxySelectionState> set_proxy_mode(Context& ctx, proxy_mode::ProxyMode mode);

// In smart or global mode, makes `proxy` the node of the main selector and
// remembers it as the home node. Errors: "advanced mode requires proxy group
// selection", "select a concrete node available in the current mode", "no
// main proxy selector available", or the core's and the settings' own.
Result<proxy_mode::ProxySelectionState> select_home_proxy(Context& ctx, const std::string& proxy, bool close_connections);

}  // namespace selection

// get_proxy_selection, set_proxy_mode, set_mode, select_home_proxy,
// select_selector and select_proxy.
void register_selection_commands(Context& ctx);

}  // namespace quorvel
