#pragma once

// The proxy modes applied to the running core. The settings file is the only
// record of the mode and the chosen node: every operation reads it afresh.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "proxy/selection_model.h"
#include "util/fifo_lock.h"
#include "util/result.h"

namespace quorvel {

class Application;

namespace proxy_mode {

// Held by every change of groups or mode; callers that also need the
// connection lock take that one first.
extern FifoLock SELECTION_LOCK;

// The stored "proxyMode"; smart when missing or not one of the three names.
ProxyMode persisted_mode(Application& app);

// The configuration file in use: "currentProfile" when it names an existing
// file, else the active configuration.
std::filesystem::path configuration_in_use(Application& app);

// The groups of the configuration in use ("currentProfile" when it names a
// file, else the active configuration). Errors "read proxy config: ...",
// "parse proxy config: ...".
Result<ProxyConfig> read_proxy_config(Application& app);

// GET /proxies, parsed.
Result<ProxiesAnswer> fetch_proxies(Application& app);

// The core's own mode from GET /configs; "mihomo returned no mode" without one.
Result<std::string> core_mode(Application& app);

// PUT /proxies/{group} with {"name": node}.
Status select(Application& app, const std::string& group, const std::string& node);

// Records `node` in the settings as the chosen and the home node of
// `selector`, re-applied after every restart and update.
void remember_node(nlohmann::json& settings, const std::string& selector, const std::string& node);

// The view for the persisted mode; takes no lock.
Result<ProxySelectionState> get_selection(Application& app);

// Puts `mode` into effect: groups, node, core mode, then the settings.
// The caller holds SELECTION_LOCK.
Result<ProxySelectionState> apply_mode(Application& app, ProxyMode mode);

// Re-applies the persisted mode and node after the core loaded a configuration.
Result<ProxySelectionState> restore_mode(Application& app);

// apply_mode under SELECTION_LOCK, then closes every connection.
Result<ProxySelectionState> set_mode(Application& app, ProxyMode mode);

// A group choice in advanced mode; nothing is persisted.
Status select_advanced(Application& app, const std::string& group, const std::string& node, bool close_connections);

}  // namespace proxy_mode
}  // namespace quorvel
