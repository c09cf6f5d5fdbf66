#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvel {

// What the environment says at start, read once. Everything below the
// application takes these values, never the environment itself, so tests
// and a second instance in one process can each have their own.
struct LaunchConfig {
  std::filesystem::path home;              // HOME
  std::filesystem::path xdg_config_home;   // XDG_CONFIG_HOME
  std::filesystem::path xdg_data_home;     // XDG_DATA_HOME
  std::filesystem::path data_dir;          // QUORVEL_DATA_DIR: replaces the conventional place
  std::string system_proxy;                // QUORVEL_SYSTEM_PROXY: networksetup, gsettings or none
  std::string credential_store;            // QUORVEL_CREDENTIAL_STORE: keychain or secret-service, or none
  std::filesystem::path service_config;    // QUORVEL_SERVICE_CONFIG: replaces the built-in service values
  std::filesystem::path power_supply_dir;  // QUORVEL_POWER_SUPPLY_DIR: read instead of the system's
  std::filesystem::path core_path;         // QUORVEL_CORE_PATH: the core instead of the bundled one
  std::string bridge_token;                // QUORVEL_BRIDGE_TOKEN: what the dev bridge asks of every request
  // Not from the environment: tests shorten it.
  std::chrono::milliseconds tray_node_refresh{std::chrono::seconds(60)};  // how often the tray reloads its node list

  static LaunchConfig from_environment();
};

}  // namespace quorvel
