#include <iostream>
#include <string>
#include <vector>

#include "app/headless.h"
#include "command_line.h"
#include "run_gui.h"
#include "util/memory.h"

int main(int argc, char** argv) {
  quorvel::memory::limit_allocator_arenas();
  using quorvel::shell::LaunchMode;
  const std::vector<std::string> args(argv + 1, argv + argc);
  switch (quorvel::shell::launch_mode(args)) {
    case LaunchMode::help:
      std::cout << quorvel::shell::usage_text();
      return 0;
    case LaunchMode::version:
      std::cout << quorvel::shell::version_text();
      return 0;
    case LaunchMode::headless:
      // Headless runs on machines without a display: no Qt object may exist.
      return quorvel::run_headless(args);
    case LaunchMode::window:
      break;
  }
  return quorvel::shell::run_gui(argc, argv);
}
