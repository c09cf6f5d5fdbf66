#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/result.h"

namespace quorvel {

// One built-in value as the build stores it (see cmake/embed_service_config.cmake).
struct ObfuscatedValue {
  std::span<const std::uint8_t> bytes;
  std::uint8_t key;
};

// The service operator's values: where the relays are, the key of their
// answers, the base used when no relay answers, and the key of API answers.
struct ServiceConfig {
  std::vector<std::string> relays;
  std::string relay_key;
  std::string fallback_base;
  std::string response_key;
};

// Names a JSON file {"relays", "relayKey", "fallbackBase", "responseKey"}
// that replaces the built-in values (development and tests).
inline constexpr const char* kServiceConfigEnv = "QUORVEL_SERVICE_CONFIG";

// The file named by QUORVEL_SERVICE_CONFIG when it is set, the built-in values otherwise.
Result<ServiceConfig> load_service_config();

Result<ServiceConfig> builtin_service_config();

Result<ServiceConfig> read_service_config_file(const std::filesystem::path& path);

}  // namespace quorvel
