#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "context/context.h"
#include "util/result.h"

namespace quorvel {

class CredentialStore;
class PowerMonitor;
namespace tray {
class Tray;
}

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kAutostartArg = "--autostart";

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

  Application(Shell& shell, LaunchOptions options, LaunchConfig launch = LaunchConfig::from_environment());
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
  // A click on a tray menu item, named by its identifier (tray_item); others are ignored.
  void on_tray_item(std::string_view id);
  // A click on a node row of the tray's node list.
  void on_tray_node(const std::string& name);
  // A click on the node list's speed-test entry.
  void on_tray_speed_test();
  // Exit-requested and exit events; idempotent.
  void on_exit();

  Context& context() { return context_; }
  Shell& shell() { return shell_; }
  Runtime& runtime() { return runtime_; }
  EventBus& events() { return events_; }
  CommandTable& commands() { return commands_; }
  AppState& state() { return context_.state(); }
  Settings& settings() { return context_.settings(); }
  AuthState& auth() { return context_.auth(); }
  LaunchAtLogin& launch_at_login() { return context_.launch_at_login(); }
  SystemProxy& system_proxy() { return context_.system_proxy(); }
  const LaunchOptions& options() const { return options_; }
  // Null until setup has made the tray.
  tray::Tray* tray() { return tray_.get(); }
  // False until setup has made the state.
  bool main_window_hidden() { return context_.bound() && state().main_window_hidden.load(); }

 private:
  Shell& shell_;
  LaunchOptions options_;
  Runtime runtime_;
  EventBus events_;
  CommandTable commands_;
  Context context_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<AuthState> auth_;
  std::unique_ptr<LaunchAtLogin> launch_at_login_;
  std::unique_ptr<SystemProxy> system_proxy_;
  std::unique_ptr<CredentialStore> credential_store_;
  std::unique_ptr<PowerMonitor> power_monitor_;
  std::unique_ptr<tray::Tray> tray_;
  EventBus::Id page_sink_ = 0;
};

void show_main_window(Application& app);
void hide_main_window(Application& app);

}  // namespace quorvel
