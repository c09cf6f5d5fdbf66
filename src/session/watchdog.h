#pragma once

#include <optional>

#include "session/clash.h"

namespace quorvel {
class Context;
}

namespace quorvel::watchdog {

// One health check; the caller holds connection_lock.
std::optional<clash::ProbeError> check_health_locked(Context& ctx);

// One pass: check, take down a core that stopped answering, re-assert a held proxy.
void health_pass(Context& ctx);

// Runs a pass every 5 seconds, the first at once, until the runtime shuts down.
void spawn(Context& ctx);

}  // namespace quorvel::watchdog
