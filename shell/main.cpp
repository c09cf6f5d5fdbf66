#include <string>
#include <vector>

#include "app/headless.h"
#include "run_gui.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& arg : args) {
    // Headless runs on machines without a display: no Qt object may exist.
    if (arg == "--headless") return quorvel::run_headless(args);
  }
  return quorvel::shell::run_gui(argc, argv);
}
