#pragma once

namespace quorvel::shell {

// The desktop program: window, tray and back end until the user quits.
// Returns the process exit status.
int run_gui(int argc, char** argv);

}  // namespace quorvel::shell
