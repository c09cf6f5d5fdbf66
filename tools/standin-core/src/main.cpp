#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>

#include "command_line.h"
#include "config.h"
#include "connections.h"
#include "controller.h"
#include "core.h"
#include "fault_switches.h"
#include "inbound_set.h"
#include "log.h"
#include "log_chatter.h"
#include "secret_leaks.h"
#include "traffic_meter.h"

namespace standin {
namespace {

constexpr int kExitCrash = 2;
constexpr int kExitUsage = 2;

using Clock = std::chrono::steady_clock;

int check_only(const CommandLine& command, const FaultSwitches& faults) {
  const auto config = faults.reject_check ? Result<Config>(Error{"configuration rejected (STANDIN_REJECT_CHECK)"})
                                          : load_config(command.config_file, command.home_dir);
  if (!config.ok()) {
    // The reason is a log record, while the verdict below goes through plain() and so ignores the
    // log level.
    logging::error(config.error().message);
    logging::plain("configuration file " + command.config_file + " test failed");
    return 1;
  }
  logging::plain("configuration file " + command.config_file + " test is successful");
  return 0;
}

// The thread is detached, so the action can't be cancelled and must use only what lives until the
// process ends. A time already past runs it at once.
void after(Clock::time_point when, std::function<void()> action) {
  std::thread([when, action = std::move(action)] {
    std::this_thread::sleep_until(when);
    action();
  }).detach();
}

[[noreturn]] void crash() {
  logging::error("simulated failure (STANDIN_EXIT_AFTER_MS)");
  logging::error("core exiting with code " + std::to_string(kExitCrash));
  ::_exit(kExitCrash);
}

// Waits for a termination signal until `deadline` (for ever without one); 0 when none came.
// The signals are blocked in every thread before any starts, so only this wait receives them.
int wait_for_signal(const sigset_t& signals, std::optional<Clock::time_point> deadline = std::nullopt) {
  for (;;) {
    int received = 0;
    if (deadline) {
      // Recomputed on each round, so an interrupted wait resumes with the time left instead of
      // starting over.
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return 0;
      // timespec wants nanoseconds below one second: 1,500,000,000 left becomes 1 s and
      // 500,000,000 ns.
      const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
      received = sigtimedwait(&signals, nullptr, &timeout);
    } else {
      received = sigwaitinfo(&signals, nullptr);
    }
    // A timeout or an interruption gives -1 and goes round again; with a deadline, the check above
    // then ends the wait.
    if (received > 0) return received;
  }
}

[[noreturn]] void exit_on(int signal) {
  logging::info(std::string("received ") + ::strsignal(signal) + ", exiting");
  // Listener and connection threads are detached; leave without unwinding under them.
  ::_exit(0);
}

int run(const CommandLine& command, const FaultSwitches& faults) {
  const Clock::time_point start = Clock::now();
  auto loaded = load_config(command.config_file, command.home_dir);
  if (!loaded.ok()) {
    logging::error("configuration error: " + loaded.error().message);
    return 1;
  }
  const Config config = std::move(loaded).value();
  logging::set_level(config.general.log_level);

  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  logging::info("stand-in core starting, home directory " + command.home_dir + ", configuration " +
                command.config_file);
  if (faults.log_secrets) log_secret_lines(config);
  if (faults.log_hostile) log_hostile_lines();

  static TrafficMeter traffic;
  static ConnectionRegistry connections(traffic);
  static InboundSet inbounds(connections, faults.no_listeners);
  static Core core(config, command.config_file, command.home_dir, inbounds);
  static Controller controller(core, connections, traffic, faults);

  if (faults.exit_after) after(start + *faults.exit_after, crash);
  if (faults.hang_after) after(start + *faults.hang_after, [] { controller.hang(); });
  if (faults.start_delay) {
    if (const int received = wait_for_signal(signals, start + *faults.start_delay)) exit_on(received);
  }

  traffic.start_sampling();
  // Like the real core: the listeners are up before the controller answers.
  core.open_listeners();
  const std::string& address = config.general.external_controller;
  if (address.empty()) {
    logging::warning("no external-controller configured");
  } else if (const Status started = controller.start(address); !started.ok()) {
    logging::error("controller failed: " + started.error().message);
  } else {
    logging::info("controller listening at " + address);
  }
  logging::info("configuration loaded: " + std::to_string(config.proxies.size()) + " proxies, " +
                std::to_string(config.groups.size()) + " groups, " + std::to_string(config.rule_count) + " rules");
  start_log_chatter(faults.log_lines_per_second);

  exit_on(wait_for_signal(signals));
}

}  // namespace
}  // namespace standin

int main(int argc, char** argv) {
  using namespace standin;
  ::signal(SIGPIPE, SIG_IGN);
  logging::choose_colour_from_environment();

  const auto command = parse_command_line(argc, argv);
  if (!command.ok()) {
    std::fprintf(stderr, "mihomo: %s\nusage: mihomo [-t] -d DIR -f FILE\n", command.error().message.c_str());
    return kExitUsage;
  }
  const auto faults = read_fault_switches(command.value().home_dir);
  if (!faults.ok()) {
    logging::error(faults.error().message);
    return 1;
  }
  return command.value().check_only ? check_only(command.value(), faults.value())
                                    : run(command.value(), faults.value());
}
