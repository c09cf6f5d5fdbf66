/*
 * Keeps state.core_allow_lan in step with the core, either by reading its configuration or by
 * changing it.
 */
#include "session/lan_access.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "context/context.h"
#include "core/controller_client.h"
#include "session/clash.h"
#include "util/log.h"

namespace quorvel::lan_access {
namespace {

spdlog::logger& logger() {
  static const auto instance = log::get("core::lan_access");
  return *instance;
}

bool allows_lan(const nlohmann::json& configs) {
  if (!configs.is_object()) return false;
  const auto allowed = configs.find("allow-lan");
  // Comparing with a JSON true accepts that value alone: the string "true" or the number 1 counts
  // as closed.
  return allowed != configs.end() && *allowed == true;
}

}  // namespace

void refresh(Context& ctx) {
  AppState& state = ctx.state();
  // Held across both request and store: otherwise a read that got false could be stored after set
  // had already recorded true.
  std::lock_guard order(state.allow_lan_order);
  auto configs = clash_get(clash::controller_target(ctx), "/configs");
  if (!configs) logger().warn("read allow-lan: {}", configs.error().text);
  state.core_allow_lan.set(configs && allows_lan(*configs));
}

Status set(Context& ctx, bool enabled) {
  AppState& state = ctx.state();
  std::lock_guard order(state.allow_lan_order);
  const nlohmann::json body = {{"allow-lan", enabled}};
  Status changed =
      clash_send(clash::controller_target(ctx), http::Method::Patch, "/configs", &body, "PATCH /configs allow-lan");
  if (changed) state.core_allow_lan.set(enabled);
  return changed;
}

}  // namespace quorvel::lan_access
