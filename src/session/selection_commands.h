#pragma once

namespace quorvel {

class Context;

// get_proxy_selection, set_proxy_mode, set_mode, select_home_proxy,
// select_selector and select_proxy. Changes take the connection lock, then
// the selection lock.
void register_selection_commands(Context& ctx);

}  // namespace quorvel
