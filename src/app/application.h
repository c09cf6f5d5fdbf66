#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "app/event_bus.h"
#include "app/shell.h"
#include "util/result.h"
#include "util/runtime.h"

namespace quorvel {

class AppState;
class AuthState;
class LaunchAtLogin;
class PowerMonitor;
class SystemProxy;

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAutostartArg = "--autostart";

// True while the program has hidden the main window to the tray.
extern std::atomic<bool> MAIN_WINDOW_HIDDEN;

struct LaunchOptions {
  bool autostart = false;
};

LaunchOptions parse_launch_options(const std::vector<std::string>& args);

// The back end for the life of the process: the shared state, the command
// table, the event bus and the background tasks. A shell owns one and
// forwards its hooks to it.
class Application {
 public:
  using Reply = std::function<void(bool ok, std::string payload_json)>;

  Application(Shell& shell, LaunchOptions options);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The setup step, run once the event loop is ready and the declared
  // windows exist. An error aborts start-up.
  Status setup();

  // Runs a command from the page. `reply` is called exactly once, from any thread.
  void invoke(std::string_view command, std::string_view args_json, Reply reply);

  // The window manager asked to close `label`. Returns true when the close
  // is cancelled because the program handled it.
  bool on_close_requested(std::string_view label);
  void on_second_instance();
  void on_reopen();
  // Exit-requested and exit events; idempotent.
  void on_exit();

  Shell& shell() { return shell_; }
  Runtime& runtime() { return runtime_; }
  EventBus& events() { return events_; }
  CommandTable& commands() { return commands_; }
  AppState& state();
  AuthState& auth();
  LaunchAtLogin& launch_at_login();
  SystemProxy& system_proxy();
  const LaunchOptions& options() const { return options_; }

 private:
  Shell& shell_;
  LaunchOptions options_;
  Runtime runtime_;
  EventBus events_;
  CommandTable commands_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<AuthState> auth_;
  std::unique_ptr<LaunchAtLogin> launch_at_login_;
  std::unique_ptr<SystemProxy> system_proxy_;
  std::unique_ptr<PowerMonitor> power_monitor_;
  EventBus::Id page_sink_ = 0;
};

void show_main_window(Application& app);
void hide_main_window(Application& app);

}  // namespace quorvel
