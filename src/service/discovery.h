#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "service/service_config.h"

namespace quorvel {

struct DiscoveryError {
  enum class Kind { RelayHttpFailure, AllFailed };
  Kind kind;
  std::string detail;  // the client error, for RelayHttpFailure

  std::string text() const;
};

namespace discovery {

// The base address, or why there is none.
using Discovered = std::variant<std::string, DiscoveryError>;

// Asks the relays in order where the API lives; falls back to the built-in base.
// A configuration that could not be loaded fails discovery with its text.
Discovered discover_api_base(const Result<ServiceConfig>& config);
Discovered discover_api_base(const ServiceConfig& config);

// The base address in a relay's answer: RC4 under `key` inside Base64, or
// plain text. `key` must not be empty.
std::optional<std::string> try_decode_relay(std::string_view answer, std::string_view key);

// The address with most of its host hidden, for logs.
std::string mask_url(std::string_view address);

}  // namespace discovery
}  // namespace quorvel
