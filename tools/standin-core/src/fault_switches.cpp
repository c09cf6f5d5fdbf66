/*
 * Reads the test switches from environment variables into one struct. Unset or empty variables
 * leave the defaults, and a malformed value makes the whole read fail.
 */
#include "fault_switches.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace standin {
namespace {

// The view points into the environment itself, so it must be used before that variable changes.
std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Status read_flag(const char* name, bool& out) {
  const std::string_view value = env(name);
  if (value.empty() || value == "0") return success();
  if (value == "1") {
    out = true;
    return success();
  }
  return Error{std::string(name) + " must be 0 or 1"};
}

Status read_millis(const char* name, std::optional<std::chrono::milliseconds>& out) {
  const std::string_view value = env(name);
  if (value.empty()) return success();
  long long millis = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), millis);
  // The end check refuses trailing text such as "10ms". Zero is accepted and differs from unset,
  // because `out` then holds a value.
  if (ec != std::errc() || end != value.data() + value.size() || millis < 0) {
    return Error{std::string(name) + " must be a number of milliseconds"};
  }
  out = std::chrono::milliseconds(millis);
  return success();
}

}  // namespace

Result<FaultSwitches> read_fault_switches() {
  FaultSwitches switches;
  // All variables are read while this list is built, each filling its field. The loop then returns
  // the first error in list order.
  for (const Status& status : {
           read_millis("STANDIN_START_DELAY_MS", switches.start_delay),
           read_millis("STANDIN_EXIT_AFTER_MS", switches.exit_after),
           read_millis("STANDIN_HANG_AFTER_MS", switches.hang_after),
           read_flag("STANDIN_NO_LISTENERS", switches.no_listeners),
           read_flag("STANDIN_REJECT_CHECK", switches.reject_check),
           read_flag("STANDIN_REJECT_RELOAD", switches.reject_reload),
           read_flag("STANDIN_LOG_SECRETS", switches.log_secrets),
       }) {
    if (!status.ok()) return status.error();
  }
  return switches;
}

}  // namespace standin
