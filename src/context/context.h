#pragma once

#include <optional>

#include "context/app_state.h"
#include "context/command_table.h"
#include "context/launch_config.h"
#include "context/settings.h"
#include "context/shell.h"
#include "util/event_bus.h"
#include "util/runtime.h"

namespace quorvel {

class AuthState;
class LaunchAtLogin;
class SystemProxy;

// What the session workflows share: the application's parts by reference.
// The runtime, bus, table and shell exist from the start; the rest is bound
// once by the application's setup step, before any command can run.
class Context {
 public:
  struct Parts {
    AppState& state;
    Settings& settings;
    AuthState& auth;
    SystemProxy& system_proxy;
    LaunchAtLogin& launch_at_login;
  };

  Context(Runtime& runtime, EventBus& events, CommandTable& commands, Shell& shell, LaunchConfig launch)
      : runtime_(runtime), events_(events), commands_(commands), shell_(shell), launch_(std::move(launch)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  void bind(Parts parts) { parts_.emplace(parts); }
  bool bound() const { return parts_.has_value(); }

  Runtime& runtime() { return runtime_; }
  EventBus& events() { return events_; }
  CommandTable& commands() { return commands_; }
  Shell& shell() { return shell_; }
  const LaunchConfig& launch() const { return launch_; }

  AppState& state() { return parts_->state; }
  Settings& settings() { return parts_->settings; }
  AuthState& auth() { return parts_->auth; }
  SystemProxy& system_proxy() { return parts_->system_proxy; }
  LaunchAtLogin& launch_at_login() { return parts_->launch_at_login; }

 private:
  Runtime& runtime_;
  EventBus& events_;
  CommandTable& commands_;
  Shell& shell_;
  const LaunchConfig launch_;
  std::optional<Parts> parts_;
};

}  // namespace quorvel
