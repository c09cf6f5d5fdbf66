/*
 * Finds proxy cores that outlived the run that started them and asks them to exit. reap_orphans()
 * takes a process listing from ps, find_orphans() picks the matching ids from that text, and each
 * of these is then sent TERM. A process matches only if its parent is process 1, its command line
 * ends with the given directory and configuration, and its executable is a mihomo binary.
 */
#include "core/clash_process.h"

#include <optional>

#include "util/log.h"
#include "util/subprocess.h"
#include "util/utf8.h"
#include "util/text.h"

namespace quorvel::clash_process {
namespace {


spdlog::logger& logger() {
  static const auto instance = log::get("core::clash_process");
  return *instance;
}

using text::trim;

// Splits off the first whitespace-delimited field; `rest` keeps what follows, trimmed.
std::string_view take_field(std::string_view& rest) {
  // With no whitespace left, the whole text is the field and `rest` becomes empty. "1 4321
  // /opt/mihomo" gives "1" and leaves "4321 /opt/mihomo".
  const auto end = rest.find_first_of(text::kAsciiWhitespace);
  const std::string_view field = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : trim(rest.substr(end));
  return field;
}

// Unsigned 32-bit decimal, a leading "+" allowed.
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked per digit, so the 64-bit value cannot overflow.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string_view final_component(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_core_executable(std::string_view executable) {
  while (executable.starts_with('"')) executable.remove_prefix(1);
  while (executable.ends_with('"')) executable.remove_suffix(1);
  const std::string_view name = final_component(executable);
  return name == "mihomo" || name == "mihomo.exe";
}

}  // namespace

std::vector<std::uint32_t> find_orphans(std::string_view ps_output, std::string_view data_dir,
                                        std::string_view config) {
  // Must match the argument order and spacing the core is started with; any difference means no
  // orphan is found.
  const std::string tail = " -d " + std::string(data_dir) + " -f " + std::string(config);
  std::vector<std::uint32_t> orphans;
  while (!ps_output.empty()) {
    const auto end = ps_output.find('\n');
    std::string_view rest = trim(ps_output.substr(0, end));
    ps_output.remove_prefix(end == std::string_view::npos ? ps_output.size() : end + 1);
    // Adopted by the first process: its parent, an earlier run, is gone.
    if (take_field(rest) != "1") continue;
    const auto pid = parse_pid(take_field(rest));
    // Ids 0 and 1 must never reach kill.
    if (!pid || *pid < 2) continue;
    const std::string_view command = rest;
    if (!command.ends_with(tail)) continue;
    // Cutting off the known tail, rather than splitting at spaces, keeps an executable path that
    // contains spaces whole: "/My Apps/mihomo" still ends in "mihomo".
    if (is_core_executable(command.substr(0, command.size() - tail.size()))) orphans.push_back(*pid);
  }
  return orphans;
}

Result<bool> reap_orphans(std::string_view data_dir, std::string_view config) {
  auto listing = subprocess::run("ps", {"-x", "-o", "ppid=", "-o", "pid=", "-o", "args="});
  if (!listing) return make_error("inspect orphaned mihomo: " + listing.error().text);
  if (!listing->succeeded()) return make_error("could not inspect orphaned mihomo processes");
  bool stopped = false;
  for (const auto pid : find_orphans(utf8::lossy(listing->out), data_dir, config)) {
    auto killed = subprocess::run("kill", {"-TERM", std::to_string(pid)});
    // A failure ends the loop with an error, although cores earlier in the list have already been
    // signalled.
    if (!killed) return make_error("stop orphaned mihomo: " + killed.error().text);
    if (!killed->succeeded()) return make_error("could not stop orphaned mihomo (PID " + std::to_string(pid) + ")");
    logger().info("stopped orphaned mihomo (PID {})", pid);
    stopped = true;
  }
  return stopped;
}

}  // namespace quorvel::clash_process
