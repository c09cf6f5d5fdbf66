/*
 * Keeps the subscription fresh by an hourly timer on the runtime, whose tick asks for a scheduled
 * update and only logs how it went.
 */
#include "subscription/subscription_scheduler.h"

#include <chrono>

#include "app/app_state.h"
#include "app/application.h"
#include "subscription/subscription_update.h"
#include "util/log.h"

namespace quorvel::subscription_scheduler {
namespace {

constexpr auto kPeriod = std::chrono::hours(1);

}  // namespace

void start(Application& app) {
  // The lambda holds app by reference, so app must outlive the timer's last tick.
  app.runtime().spawn_interval(kPeriod, [&app] { tick(app); });
}

void tick(Application& app) {
  if (app.state().core.exiting.load()) return;
  const auto logger = log::get("subscription::scheduler");
  auto updated = subscription_update::update_with_request(app, std::nullopt, subscription_update::UpdateTrigger::Scheduled);
  // A successful result holding false is passed over without a log line.
  if (!updated) {
    logger->warn("scheduled subscription update failed: {}", updated.error().text);
  } else if (*updated) {
    logger->info("scheduled subscription update completed");
  }
}

}  // namespace quorvel::subscription_scheduler
