#pragma once

namespace quorvel {

class Application;

namespace subscription_scheduler {

// Refreshes the subscription every hour, the first time an hour after start.
void start(Application& app);

// One scheduled refresh: nothing while signed out or exiting, failures only logged.
void tick(Application& app);

}  // namespace subscription_scheduler
}  // namespace quorvel
