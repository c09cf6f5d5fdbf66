#pragma once

#include <memory>

namespace quorvel {

class Context;


// discover_and_bootstrap: finds the API base and loads the sign-in page's configuration.
void register_service_commands(Context& ctx);

}  // namespace quorvel
