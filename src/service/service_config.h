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

// `override_file`, a JSON file {"relays", "relayKey", "fallbackBase",
// "responseKey"} for development and tests, when it is named; the built-in
// values otherwise.
Result<ServiceConfig> load_service_config(const std::filesystem::path& override_file);

Result<ServiceConfig> builtin_service_config();

Result<ServiceConfig> read_service_config_file(const std::filesystem::path& path);

}  // namespace quorvel
