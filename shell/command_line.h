#pragma once

#include <string>
#include <vector>

namespace quorvel::shell {

enum class LaunchMode { window, headless, help, version };

// What the command line (without the program name) asks for. Arguments it
// does not know, Qt's options and the system's launch arguments among them,
// are left to those that read them.
LaunchMode launch_mode(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

}  // namespace quorvel::shell
