#pragma once

#include <chrono>
#include <optional>

#include "result.h"

namespace standin {

// Faults a test can ask for through the environment (documented in the README).
struct FaultSwitches {
  std::optional<std::chrono::milliseconds> start_delay;  // STANDIN_START_DELAY_MS
  std::optional<std::chrono::milliseconds> exit_after;   // STANDIN_EXIT_AFTER_MS
  std::optional<std::chrono::milliseconds> hang_after;   // STANDIN_HANG_AFTER_MS
  bool no_listeners = false;                             // STANDIN_NO_LISTENERS
  bool reject_check = false;                             // STANDIN_REJECT_CHECK
  bool reject_reload = false;                            // STANDIN_REJECT_RELOAD
  bool log_secrets = false;                              // STANDIN_LOG_SECRETS
};

Result<FaultSwitches> read_fault_switches();

}  // namespace standin
