#include "fault_switches.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace standin {
namespace {

constexpr unsigned kMaxLinesPerSecond = 10'000;

constexpr std::string_view kNames[] = {
    "STANDIN_START_DELAY_MS", "STANDIN_EXIT_AFTER_MS", "STANDIN_HANG_AFTER_MS",
    "STANDIN_NO_LISTENERS",   "STANDIN_REJECT_CHECK",  "STANDIN_REJECT_RELOAD",
    "STANDIN_LOG_SECRETS",    "STANDIN_LOG_HOSTILE",   "STANDIN_LOG_LINES_PER_SECOND",
};

using SwitchFile = std::map<std::string, std::string, std::less<>>;

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One NAME=value a line; blank lines and lines starting with "#" are skipped.
Result<SwitchFile> read_switch_file(const std::string& home_dir) {
  const std::string path = home_dir + "/" + std::string(kSwitchFile);
  std::ifstream in(path);
  SwitchFile values;
  if (!in) return values;
  int number = 0;
  for (std::string raw; std::getline(in, raw);) {
    ++number;
    const std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view name = trimmed(line.substr(0, std::min(equals, line.size())));
    if (equals == std::string_view::npos || std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
      return Error{path + " line " + std::to_string(number) + ": expected a switch as NAME=value"};
    }
    values.insert_or_assign(std::string(name), std::string(trimmed(line.substr(equals + 1))));
  }
  return values;
}

class Source {
 public:
  explicit Source(SwitchFile file) : file_(std::move(file)) {}

  std::string_view value(const char* name) const {
    if (const char* set = std::getenv(name)) return set;
    const auto found = file_.find(std::string_view(name));
    return found != file_.end() ? std::string_view(found->second) : std::string_view();
  }

 private:
  SwitchFile file_;
};

std::optional<long long> whole_number(std::string_view value) {
  long long number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number < 0) return std::nullopt;
  return number;
}

Status read_flag(const Source& source, const char* name, bool& out) {
  const std::string_view value = source.value(name);
  if (value.empty() || value == "0") return success();
  if (value == "1") {
    out = true;
    return success();
  }
  return Error{std::string(name) + " must be 0 or 1"};
}

Status read_millis(const Source& source, const char* name, std::optional<std::chrono::milliseconds>& out) {
  const std::string_view value = source.value(name);
  if (value.empty()) return success();
  const auto millis = whole_number(value);
  if (!millis) return Error{std::string(name) + " must be a number of milliseconds"};
  out = std::chrono::milliseconds(*millis);
  return success();
}

Status read_rate(const Source& source, const char* name, unsigned& out) {
  const std::string_view value = source.value(name);
  if (value.empty()) return success();
  const auto rate = whole_number(value);
  if (!rate || *rate > kMaxLinesPerSecond) {
    return Error{std::string(name) + " must be a number of lines from 0 to " + std::to_string(kMaxLinesPerSecond)};
  }
  out = static_cast<unsigned>(*rate);
  return success();
}

}  // namespace

Result<FaultSwitches> read_fault_switches(const std::string& home_dir) {
  auto file = read_switch_file(home_dir);
  if (!file.ok()) return file.error();
  const Source source(std::move(file).value());
  FaultSwitches switches;
  for (const Status& status : {
           read_millis(source, "STANDIN_START_DELAY_MS", switches.start_delay),
           read_millis(source, "STANDIN_EXIT_AFTER_MS", switches.exit_after),
           read_millis(source, "STANDIN_HANG_AFTER_MS", switches.hang_after),
           read_flag(source, "STANDIN_NO_LISTENERS", switches.no_listeners),
           read_flag(source, "STANDIN_REJECT_CHECK", switches.reject_check),
           read_flag(source, "STANDIN_REJECT_RELOAD", switches.reject_reload),
           read_flag(source, "STANDIN_LOG_SECRETS", switches.log_secrets),
           read_flag(source, "STANDIN_LOG_HOSTILE", switches.log_hostile),
           read_rate(source, "STANDIN_LOG_LINES_PER_SECOND", switches.log_lines_per_second),
       }) {
    if (!status.ok()) return status.error();
  }
  return switches;
}

}  // namespace standin
