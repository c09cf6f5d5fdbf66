#pragma once

#include <memory>

namespace quorvel {

class Application;


// discover_and_bootstrap: finds the API base and loads the sign-in page's configuration.
void register_service_commands(Application& app);

}  // namespace quorvel
