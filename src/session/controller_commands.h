#pragma once

#include <nlohmann/json.hpp>

#include "core/controller_client.h"
#include "util/result.h"

namespace quorvel {

class Context;

// The "version" string of GET /version, or "unknown" when the answer has none.
Result<nlohmann::json> clash_version(const ControllerTarget& target);

// The front end's direct line to the core's controller: set_allow_lan,
// close_all_connections, get_clash_config, get_proxies, get_clash_version
// and reload_clash_config.
void register_controller_commands(Context& ctx);

}  // namespace quorvel
