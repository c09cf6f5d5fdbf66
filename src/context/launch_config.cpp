/*
 * Collects the process environment into one plain record, without checking or interpreting the
 * values. Only the tray refresh period is fixed here, at 60 seconds.
 */
#include "context/launch_config.h"

#include <cstdlib>

namespace quorvel {
namespace {

// An unset variable and one set to nothing both read as empty. The text is copied, so later
// environment changes don't affect it.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

LaunchConfig LaunchConfig::from_environment() {
  return {
      .home = env_text("HOME"),
      .xdg_config_home = env_text("XDG_CONFIG_HOME"),
      .xdg_data_home = env_text("XDG_DATA_HOME"),
      .data_dir = env_text("QUORVEL_DATA_DIR"),
      .system_proxy = env_text("QUORVEL_SYSTEM_PROXY"),
      .credential_store = env_text("QUORVEL_CREDENTIAL_STORE"),
      .service_config = env_text("QUORVEL_SERVICE_CONFIG"),
      .power_supply_dir = env_text("QUORVEL_POWER_SUPPLY_DIR"),
      .core_path = env_text("QUORVEL_CORE_PATH"),
      .bridge_token = env_text("QUORVEL_BRIDGE_TOKEN"),
      .tray_node_refresh = std::chrono::seconds(60),
  };
}

}  // namespace quorvel
