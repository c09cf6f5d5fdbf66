/*
 * Periodically probes the core and brings the connection into line with the answer. A pass holds
 * connection_lock from the probe to the last action, so the probe result and the steps taken on it
 * belong to one connection state. A failed probe leads to teardown and a report, unless it is
 * inconclusive, and a pass without failure may re-assert the system proxy.
 */
#include "app/watchdog.h"

#include <cerrno>

#include "app/app_state.h"
#include "app/application.h"
#include "proxy/connection.h"
#include "util/log.h"

namespace quorvel::watchdog {
namespace {

constexpr std::chrono::seconds kHealthPeriod{5};

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("app::watchdog");
  return instance;
}

// Both conditions must hold: a listener failure with another OS error still takes the core down.
bool inconclusive(const clash::ProbeError& error) {
  return error.kind == clash::ProbeError::Kind::listener_failed && error.os_error == EADDRINUSE;
}

}  // namespace

std::optional<clash::ProbeError> check_health_locked(Application& app) {
  if (!clash::is_running(app.state().core)) return std::nullopt;
  return clash::api_ready(app.state().controller_secret.get());
}

void health_pass(Application& app) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  if (auto failed = check_health_locked(app)) {
    if (inconclusive(*failed)) {
      logger()->warn(
          "mihomo API responded, but the listener connection check was inconclusive; retrying at the next health "
          "check: {}",
          failed->text());
      return;
    }
    (void)connection::disconnect_locked(app);
    (void)clash::stop_locked(app);
    // The disconnect and stop results are discarded, so the report goes out even if either failed.
    const std::string text = "mihomo stopped responding: " + failed->text();
    clash::report_error(app, text);
    logger()->warn("{}", text);
    return;
  }
  if (state.hold_proxy.get() && state.system_proxy_enabled.get() && clash::is_running(state.core) &&
      !state.core.exiting.load()) {
    // A failure is only logged; hold_proxy is left as it is here, so a later pass can try again.
    if (Status reasserted = connection::connect_locked(app); !reasserted) {
      logger()->warn("system proxy re-assert failed: {}", reasserted.error().text);
    }
  }
}

void spawn(Application& app) {
  app.runtime().spawn([&app] {
    health_pass(app);
    app.runtime().spawn_interval(kHealthPeriod, [&app] { health_pass(app); });
  });
}

}  // namespace quorvel::watchdog
