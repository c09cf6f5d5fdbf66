#pragma once

#include <string>
#include <vector>

namespace quorvel {

// `quorvel --headless [--dev-bridge PORT] [--autostart]`: the back end with
// windows and tray recorded in memory. `args` is the command line without
// the program name. Returns the process exit status.
int run_headless(const std::vector<std::string>& args);

}  // namespace quorvel
