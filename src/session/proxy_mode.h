#pragma once

// The proxy modes applied to the running core. The settings file is the only
// record of the mode and the chosen node: every operation reads it afresh.

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "proxy/selection_model.h"
#include "util/result.h"

namespace quorvel {

class Context;

namespace proxy_mode {

// The stored "proxyMode"; smart when missing or not one of the three names.
ProxyMode persisted_mode(Context& ctx);

// The configuration file in use: "currentProfile" when it names an existing
// file, else the active configuration.
std::filesystem::path configuration_in_use(Context& ctx);

// The groups of the configuration in use ("currentProfile" when it names a
// file, else the active configuration), parsed once per version of the file.
// Errors "read proxy config: ...", "parse proxy config: ...".
Result<std::shared_ptr<const ProxyConfig>> read_proxy_config(Context& ctx);

// GET /proxies, parsed.
Result<ProxiesAnswer> fetch_proxies(Context& ctx);

// The core's own mode from GET /configs; "mihomo returned no mode" without one.
Result<std::string> core_mode(Context& ctx);

// PUT /proxies/{group} with {"name": node}.
Status select(Context& ctx, const std::string& group, const std::string& node);

// Records `node` in the settings as the chosen and the home node of
// `selector`, re-applied after every restart and update.
void remember_node(nlohmann::json& settings, const std::string& selector, const std::string& node);

// The view for the persisted mode; takes no lock.
Result<ProxySelectionState> get_selection(Context& ctx);

// Puts `mode` into effect: groups, node, core mode, then the settings.
// The caller holds the core handle's selection_lock.
Result<ProxySelectionState> apply_mode(Context& ctx, ProxyMode mode);

// Re-applies the persisted mode and node after the core loaded a configuration.
Result<ProxySelectionState> restore_mode(Context& ctx);

// apply_mode under the selection lock, then closes every connection.
Result<ProxySelectionState> set_mode(Context& ctx, ProxyMode mode);

// A group choice in advanced mode; nothing is persisted.
Status select_advanced(Context& ctx, const std::string& group, const std::string& node, bool close_connections);

}  // namespace proxy_mode
}  // namespace quorvel
