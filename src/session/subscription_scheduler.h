#pragma once

namespace quorvel {

class Context;

namespace subscription_scheduler {

// Refreshes the subscription every hour, the first time an hour after start.
void start(Context& ctx);

// One scheduled refresh: nothing while signed out or exiting, failures only logged.
void tick(Context& ctx);

}  // namespace subscription_scheduler
}  // namespace quorvel
