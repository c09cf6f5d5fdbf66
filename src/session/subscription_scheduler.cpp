/*
 * Runs a scheduled subscription update at a fixed interval and logs how it ended; the update
 * itself, with its locking and sign-in check, belongs to subscription_update.
 */
#include "session/subscription_scheduler.h"

#include <chrono>

#include "context/app_state.h"
#include "context/context.h"
#include "session/subscription_update.h"
#include "util/log.h"

namespace quorvel::subscription_scheduler {
namespace {

constexpr auto kPeriod = std::chrono::hours(1);

}  // namespace

void start(Context& ctx) {
  ctx.runtime().spawn_interval(kPeriod, [&ctx] { tick(ctx); });
}

void tick(Context& ctx) {
  // Leaves before update_with_request would wait for the connection lock; the update checks the
  // flag again once it holds it.
  if (ctx.state().core.exiting.load()) return;
  const auto logger = log::get("subscription::scheduler");
  auto updated = subscription_update::update_with_request(ctx, std::nullopt, subscription_update::UpdateTrigger::Scheduled);
  // A successful result holding false means the update had nothing to do, and that case is not
  // logged.
  if (!updated) {
    logger->warn("scheduled subscription update failed: {}", updated.error().text);
  } else if (*updated) {
    logger->info("scheduled subscription update completed");
  }
}

}  // namespace quorvel::subscription_scheduler
