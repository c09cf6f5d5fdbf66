#pragma once

#include <optional>

#include "core/clash.h"

namespace quorvel {
class Application;
}

namespace quorvel::watchdog {

// One health check; the caller holds connection_lock.
std::optional<clash::ProbeError> check_health_locked(Application& app);

// One pass: check, take down a core that stopped answering, re-assert a held proxy.
void health_pass(Application& app);

// Runs a pass every 5 seconds, the first at once, until the runtime shuts down.
void spawn(Application& app);

}  // namespace quorvel::watchdog
