#pragma once

#include "util/result.h"

namespace quorvel {
class Application;
}

namespace quorvel::connection {

// Points the system proxy at the running core. The caller holds connection_lock.
Status connect_locked(Application& app);

// Takes the program's system proxy away. The caller holds connection_lock.
Status disconnect_locked(Application& app);

void register_connection_commands(Application& app);

}  // namespace quorvel::connection
