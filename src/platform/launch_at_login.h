#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.h"

namespace quorvel {

// Starts the program when the user logs in, with the argument "--autostart".
class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// An XDG autostart desktop entry in `autostart_dir`.
std::unique_ptr<LaunchAtLogin> make_xdg_autostart(std::filesystem::path autostart_dir,
                                                  std::filesystem::path executable);

// A per-user LaunchAgent property list in `launch_agents_dir`.
std::unique_ptr<LaunchAtLogin> make_launch_agent(std::filesystem::path launch_agents_dir,
                                                 std::filesystem::path executable);

// The facility of the platform the program runs on, for the user whose home
// is `home` (the XDG configuration directory when it is absolute, on Linux).
// On Linux a program installed under a prefix (`<prefix>/bin`) with its
// desktop entry in `<prefix>/share/applications` starts at login from a copy
// of that entry rather than from its own path.
Result<std::unique_ptr<LaunchAtLogin>> make_platform_launch_at_login(const std::filesystem::path& executable,
                                                                    const std::filesystem::path& home,
                                                                    const std::filesystem::path& xdg_config_home);

}  // namespace quorvel
