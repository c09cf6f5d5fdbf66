#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace standin {

// Faults a test can ask for through the environment or the switch file (documented in the README).
struct FaultSwitches {
  std::optional<std::chrono::milliseconds> start_delay;  // STANDIN_START_DELAY_MS
  std::optional<std::chrono::milliseconds> exit_after;   // STANDIN_EXIT_AFTER_MS
  std::optional<std::chrono::milliseconds> hang_after;   // STANDIN_HANG_AFTER_MS
  bool no_listeners = false;                             // STANDIN_NO_LISTENERS
  bool reject_check = false;                             // STANDIN_REJECT_CHECK
  bool reject_reload = false;                            // STANDIN_REJECT_RELOAD
  bool log_secrets = false;                              // STANDIN_LOG_SECRETS
  bool log_hostile = false;                              // STANDIN_LOG_HOSTILE
  unsigned log_lines_per_second = 0;                     // STANDIN_LOG_LINES_PER_SECOND
};

// Read from the home directory: a test that shares one running client with others cannot give
// its core an environment of its own, but it can write this file and restart the core.
inline constexpr std::string_view kSwitchFile = "standin-switches";

// The environment's switches; a switch the environment does not set is taken from kSwitchFile in
// `home_dir` when that file exists.
Result<FaultSwitches> read_fault_switches(const std::string& home_dir);

}  // namespace standin
