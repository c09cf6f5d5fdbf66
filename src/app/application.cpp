/*
 * Wires the back end together and carries the shell's hooks into it. The constructor registers the
 * commands that need only the context; setup() then creates the platform services and the state,
 * binds them into the context, and starts the monitor, the tray and the background tasks.
 * on_exit() switches off the proxy and stops the core, and the destructor calls it too before
 * shutting down the runtime. Showing and hiding the window share main_window_hidden, which also
 * decides whether a delayed Dock retry still applies.
 */
#include "app/application.h"

#include <cstdlib>
#include <iostream>

#include "app/credential_commands.h"
#include "app/power_commands.h"
#include "app/settings_commands.h"
#include "context/app_state.h"
#include "platform/credential_store.h"
#include "platform/data_dir.h"
#include "platform/launch_at_login.h"
#include "platform/system_proxy.h"
#include "power/power_monitor.h"
#include "service/auth_state.h"
#include "service/service_config.h"
#include "session/auth.h"
#include "session/clash.h"
#include "session/connection.h"
#include "session/content_commands.h"
#include "session/controller_commands.h"
#include "session/profiles.h"
#include "session/proxy.h"
#include "session/proxy_status.h"
#include "session/selection_commands.h"
#include "session/service_commands.h"
#include "session/subscription_scheduler.h"
#include "session/update_platform.h"
#include "session/watchdog.h"
#include "tray/tray.h"
#include "util/core_endpoints.h"
#include "util/log.h"

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds kDockRetryDelay{1100};
// Tasks still running when the back end is torn down get this long to notice.
constexpr std::chrono::seconds kTeardownWait{2};

// Looked up on first use, which comes after the constructor's log::init().
std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("app::lifecycle");
  return instance;
}

tray::TrayTiming tray_timing(const LaunchConfig& launch) {
  tray::TrayTiming timing;
  timing.node_refresh = launch.tray_node_refresh;
  return timing;
}

}  // namespace

LaunchOptions parse_launch_options(const std::vector<std::string>& args) {
  LaunchOptions options;
  for (const auto& arg : args) {
    if (arg == kAutostartArg) options.autostart = true;
  }
  return options;
}

// `launch` is moved into the context, so later reads go through context_.launch(). Commands are
// only registered here; the state and services they act on are bound in setup().
Application::Application(Shell& shell, LaunchOptions options, LaunchConfig launch)
    : shell_(shell), options_(options), events_(runtime_), context_(runtime_, events_, commands_, shell, std::move(launch)) {
  log::init();
  page_sink_ = events_.add_page_sink(
      [this](std::string_view event, std::string_view payload) { shell_.emit_to_page(event, payload); });
  register_settings_commands(*this);
  register_update_platform_command(context_);
  register_controller_commands(context_);
  clash::register_core_commands(context_);
  connection::register_connection_commands(context_);
  register_service_commands(context_);
  auth::register_auth_commands(context_);
  register_content_commands(context_);
  register_selection_commands(context_);
  register_latency_commands(context_);
  profiles::register_profile_commands(context_);
}

Application::~Application() {
  // The order matters: on_exit() stops the monitor and the tray, the sink that captures `this` is
  // removed, and the runtime is shut down before the members its tasks refer to are destroyed. The
  // wait is bounded, so a stuck task cannot block the exit for good.
  on_exit();
  events_.remove_page_sink(page_sink_);
  runtime_.shutdown();
  runtime_.wait_idle(kTeardownWait);
}

Status Application::setup() {
  const LaunchConfig& launch = context_.launch();
  auto data_dir = platform::resolve_data_dir(launch.data_dir, launch.home, launch.xdg_data_home);
  if (!data_dir) {
    // Nothing the program keeps can live anywhere else.
    std::cerr << "app_data_dir must resolve\n";
    std::abort();
  }
  // The platform services are built in locals and stored only once all three exist, so a failure
  // among them leaves the members null.
  auto executable = platform::executable_path();
  if (!executable) return executable.error();
  auto launch_at_login = make_platform_launch_at_login(*executable, launch.home, launch.xdg_config_home);
  if (!launch_at_login) return launch_at_login.error();
  auto system_proxy = make_platform_system_proxy(launch.system_proxy);
  if (!system_proxy) return system_proxy.error();
  auto credential_store = make_platform_credential_store(launch.credential_store);
  if (!credential_store) return credential_store.error();
  launch_at_login_ = std::move(launch_at_login).value();
  system_proxy_ = std::move(system_proxy).value();
  credential_store_ = std::move(credential_store).value();

  settings_ = std::make_unique<Settings>(AppState::settings_file(*data_dir));
  state_ = AppState::create(*data_dir, settings_->read());
  auto service = load_service_config(launch.service_config);
  if (!service) return service.error();
  auto auth = AuthState::create(state_->configs_dir() / "cookies.json", std::move(service->response_key));
  if (!auth) return auth.error();
  auth_ = std::move(auth).value();
  // The context gets references to objects this class owns through unique_ptr. The calls below
  // that take the context, and state() itself, depend on this step.
  context_.bind({*state_, *settings_, *auth_, *system_proxy_, *launch_at_login_});

  power_monitor_ = PowerMonitor::start(runtime_, events_, [supply_dir = launch.power_supply_dir] {
    return power::read_power_status(supply_dir);
  });
  register_power_commands(commands_, *power_monitor_);
  register_credential_commands(commands_, *credential_store_);
  // Runs as a task, so setup() goes on without its result; the task captures `this`, one reason
  // the destructor waits for the runtime.
  runtime_.spawn([this] { clash::initialize(context_); });

  tray_ = std::make_unique<tray::Tray>(
      context_, tray::TrayActions{.show_window = [this] { show_main_window(*this); }, .quit = [this] { shell_.request_exit(); }},
      tray_timing(launch));
  tray_->create();

  // hide_main_window reads the state, so it cannot run before bind().
  if (options_.autostart) {
    hide_main_window(*this);
    logger()->info("launched via autostart, window hidden");
  }
  watchdog::spawn(context_);
  subscription_scheduler::start(context_);
  return {};
}

void Application::invoke(std::string_view command, std::string_view args_json, Reply reply) {
  commands_.invoke(command, args_json, runtime_, [reply = std::move(reply)](CommandReply result) {
    if (result) {
      reply(true, std::move(result).value().text);
    } else {
      // The error becomes a JSON string with its quotes escaped: port "x" is sent as "port \"x\"".
      // With `replace`, invalid UTF-8 turns into a replacement character where dump() would
      // otherwise throw.
      reply(false, nlohmann::json(result.error().text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
  });
}

bool Application::on_close_requested(std::string_view label) {
  if (label != kMainWindow) return false;
  // With a tray the window can be brought back from there, so it is hidden; without one it is
  // minimised to stay reachable. The close is cancelled even if that fails.
  if (shell_.has_tray()) {
    hide_main_window(*this);
  } else if (Status minimized = shell_.set_minimized(kMainWindow, true); !minimized) {
    logger()->warn("failed to minimize main window: {}", minimized.error().text);
  }
  return true;
}

void Application::on_second_instance() {
  // Without the window, show_main_window would only log an error.
  if (shell_.has_window(kMainWindow)) show_main_window(*this);
}

void Application::on_reopen() { show_main_window(*this); }

void Application::on_tray_item(std::string_view id) {
  if (tray_) tray_->on_item(id);
}

void Application::on_tray_node(const std::string& name) {
  if (tray_) tray_->on_node(name);
}

void Application::on_tray_speed_test() {
  if (tray_) tray_->on_speed_test();
}

void Application::on_exit() {
  // This may run after a setup() that stopped early, or twice, so each member is checked first;
  // without a state there is no proxy or core to undo.
  if (power_monitor_) power_monitor_->abort();
  if (tray_) tray_->shutdown();
  if (!state_) return;
  AppState& state = *state_;
  state.core.exiting.store(true);
  // Held across the disable and the kill, so a connect in flight cannot switch the proxy back on.
  state.system_proxy_enabled.with([&](bool& enabled) {
    enabled = false;
    (void)proxy::disable_owned_system_proxy(*system_proxy_, kHttpPort, kSocksPort);
    (void)clash::kill_mihomo(state.core);
  });
}

void hide_main_window(Application& app) {
  Shell& shell = app.shell();
  if (!shell.has_window(kMainWindow)) {
    logger()->error("cannot hide main window: window 'main' was not found");
    return;
  }
  // The flag and the Dock change only after the window is hidden; on failure both stay as they
  // were.
  if (Status hidden = shell.hide_window(kMainWindow); !hidden) {
    logger()->error("failed to hide main window: {}", hidden.error().text);
    return;
  }
  AppState& state = app.state();
  state.main_window_hidden.store(true);
  logger()->info("main window hidden; application remains in tray");
  if (Status dock = shell.set_dock_visible(false); !dock) {
    logger()->warn("failed to hide macOS Dock icon: {}", dock.error().text);
  }
  // The Dock can bring the icon back while the hide animation runs.
  app.runtime().spawn_after(kDockRetryDelay, [&shell, &state] {
    // A show within the 1.1 seconds clears the flag, and the retry must then leave the Dock icon
    // alone.
    if (!state.main_window_hidden.load()) return;
    if (Status dock = shell.set_dock_visible(false); !dock) {
      logger()->warn("failed to retry hiding macOS Dock icon: {}", dock.error().text);
    }
  });
}

void show_main_window(Application& app) {
  Shell& shell = app.shell();
  if (!shell.has_window(kMainWindow)) {
    logger()->error("cannot restore main window: window 'main' was not found");
    return;
  }
  AppState& state = app.state();
  // exchange() reads and clears in one step, so of several shows after one hide only the first
  // restores the Dock icon.
  if (state.main_window_hidden.exchange(false)) {
    if (Status dock = shell.set_dock_visible(true); !dock) {
      logger()->warn("failed to restore macOS Dock icon: {}", dock.error().text);
    }
  }
  if (Status restored = shell.set_minimized(kMainWindow, false); !restored) {
    logger()->warn("failed to unminimize main window: {}", restored.error().text);
  }
  if (Status shown = shell.show_window(kMainWindow); !shown) {
    logger()->error("failed to show main window: {}", shown.error().text);
    // Marked hidden again, so the next show goes through the Dock step once more.
    state.main_window_hidden.store(true);
    return;
  }
  if (Status focused = shell.focus_window(kMainWindow); !focused) {
    logger()->warn("failed to focus main window: {}", focused.error().text);
  }
  logger()->info("main window restored from tray");
  // Activation is handed to the main thread, and the check inside keeps activate_app() from
  // running on any other.
  Status scheduled = shell.post_to_main([&shell] {
    if (shell.is_main_thread()) shell.activate_app();
  });
  if (!scheduled) logger()->warn("failed to schedule macOS app activation: {}", scheduled.error().text);
}

}  // namespace quorvel
