/*
 * Runs the program without a GUI, from argument parsing to exit status. Bad options or a short
 * bridge token end it with 2, later failures with 1. Otherwise the calling thread runs the shell's
 * event loop until a signal or a command stops it; then the application shuts down and, if a
 * relaunch was asked for, the process replaces itself.
 */
#include "app/headless.h"

#include <charconv>
#include <csignal>
#include <iostream>
#include <optional>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "app/application.h"
#include "app/dev_bridge.h"
#include "app/headless_shell.h"
#include "platform/data_dir.h"

namespace quorvel {
namespace {

struct HeadlessOptions {
  std::optional<std::uint16_t> bridge_port;
};

Result<HeadlessOptions> parse_headless_options(const std::vector<std::string>& args) {
  HeadlessOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--dev-bridge") continue;
    if (i + 1 >= args.size()) return make_error("--dev-bridge needs a port");
    const std::string& text = args[i + 1];
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars reports 70000 as out of range for 16 bits, but reads 80x as 80 and stops at the
    // x, so the end pointer must be checked too.
    if (error != std::errc() || end != text.data() + text.size()) {
      return make_error("--dev-bridge needs a port from 0 to 65535, got " + text);
    }
    options.bridge_port = port;
  }
  return options;
}

// Termination signals end the event loop, so the exit path runs as for a quit.
void watch_termination_signals(Shell& shell) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  // Threads inherit the mask of the thread that starts them, and sigwait needs the signals blocked
  // to collect them before their default action ends the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, &shell] {
    int received = 0;
    sigwait(&signals, &received);
    shell.request_exit();
  }).detach();
}

}  // namespace

int run_headless(const std::vector<std::string>& args) {
  auto options = parse_headless_options(args);
  if (!options) {
    std::cerr << options.error().text << "\n";
    return 2;
  }
  LaunchConfig launch = LaunchConfig::from_environment();
  // Copied here because launch is moved into the application before the bridge needs the token.
  const std::string token = launch.bridge_token;
  if (options->bridge_port) {
    if (token.size() < kMinBridgeTokenLength) {
      std::cerr << "the dev bridge needs QUORVEL_BRIDGE_TOKEN of at least " << kMinBridgeTokenLength
                << " characters\n";
      return 2;
    }
  }
  auto executable = platform::executable_path();
  if (!executable) {
    std::cerr << executable.error().text << "\n";
    return 1;
  }

  // Block the signals before any thread exists, so only the watcher sees them.
  HeadlessShell shell(platform::resource_dir(*executable));
  watch_termination_signals(shell);
  shell.add_window(std::string(kMainWindow));

  bool relaunch = false;
  {
    Application app(shell, parse_launch_options(args), std::move(launch));
    if (Status ready = app.setup(); !ready) {
      std::cerr << ready.error().text << "\n";
      return 1;
    }
    // Declared after the application so that it is destroyed first: its destructor may still have
    // to remove its sink from the application's events.
    std::optional<DevBridge> bridge;
    if (options->bridge_port) {
      bridge.emplace(app, token);
      if (auto port = bridge->start(*options->bridge_port); !port) {
        std::cerr << port.error().text << "\n";
        app.on_exit();
        return 1;
      }
    }
    relaunch = shell.run_loop();
    app.on_exit();
  }
  // A successful execv never returns and runs no destructors, so the block above must already have
  // closed the application and the bridge. argv points into program and copy, which have to stay
  // alive until the call.
  if (relaunch) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    const std::string program = executable->string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : copy) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    std::cerr << "relaunch failed\n";
    return 1;
  }
  return 0;
}

}  // namespace quorvel
