#pragma once

#include "util/result.h"

namespace quorvel {
class Context;
}

namespace quorvel::connection {

// What the user's connect and disconnect do, from the page or the tray: under
// connection_lock, switching on needs a signed-in session ("please sign in
// before connecting") and starts the core when needed; switching off also
// drops the wish to reconnect after the next sign-in.
Status set_system_proxy(Context& ctx, bool enabled);

// Points the system proxy at the running core. The caller holds connection_lock.
Status connect_locked(Context& ctx);

// Takes the program's system proxy away. The caller holds connection_lock.
Status disconnect_locked(Context& ctx);

// What taking the connection down gave at each of its two steps.
struct TakedownResult {
  Status disconnected;
  Status stopped;
};

// Releases the system proxy, then stops the core whatever the first step
// gave. The caller holds connection_lock.
TakedownResult disconnect_and_stop_locked(Context& ctx);

void register_connection_commands(Context& ctx);

}  // namespace quorvel::connection
