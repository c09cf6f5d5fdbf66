/*
 * Probes the running core at a fixed interval and acts on the result. A core that fails
 * conclusively is disconnected, stopped and reported; after a pass without failure, a held system
 * proxy is applied again. The connection lock is kept for the whole pass, so the core that was
 * probed is also the one acted on.
 */
#include "session/watchdog.h"

#include <cerrno>

#include "context/app_state.h"
#include "context/context.h"
#include "session/connection.h"
#include "util/log.h"

namespace quorvel::watchdog {
namespace {

constexpr std::chrono::seconds kHealthPeriod{5};

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("app::watchdog");
  return instance;
}

// EADDRINUSE concerns a local address and is no answer from the core, so it must not count as a
// dead core.
bool inconclusive(const clash::ProbeError& error) {
  return error.kind == clash::ProbeError::Kind::listener_failed && error.os_error == EADDRINUSE;
}

}  // namespace

std::optional<clash::ProbeError> check_health_locked(Context& ctx) {
  // No error covers two cases, a core that answered and one that is not running, hence the second
  // is_running test in health_pass.
  if (!clash::is_running(ctx.state().core)) return std::nullopt;
  return clash::api_ready(ctx.state().controller_secret.get());
}

void health_pass(Context& ctx) {
  AppState& state = ctx.state();
  std::lock_guard connection(state.core.connection_lock);
  if (auto failed = check_health_locked(ctx)) {
    // The exit cleanup killed the core under this probe and released the proxy itself.
    if (state.core.exiting.load()) return;
    if (inconclusive(*failed)) {
      logger()->warn(
          "mihomo API responded, but the listener connection check was inconclusive; retrying at the next health "
          "check: {}",
          failed->text());
      return;
    }
    (void)connection::disconnect_and_stop_locked(ctx);
    const std::string text = "mihomo stopped responding: " + failed->text();
    clash::report_error(ctx, text);
    logger()->warn("{}", text);
    return;
  }
  // Exit cleanup can begin during the probe; testing exiting again keeps the proxy from being set
  // after its release.
  if (state.hold_proxy.get() && state.system_proxy_enabled.get() && clash::is_running(state.core) &&
      !state.core.exiting.load()) {
    if (Status reasserted = connection::connect_locked(ctx); !reasserted) {
      logger()->warn("system proxy re-assert failed: {}", reasserted.error().text);
    }
  }
}

void spawn(Context& ctx) {
  ctx.runtime().spawn([&ctx] {
    health_pass(ctx);
    ctx.runtime().spawn_interval(kHealthPeriod, [&ctx] { health_pass(ctx); });
  });
}

}  // namespace quorvel::watchdog
