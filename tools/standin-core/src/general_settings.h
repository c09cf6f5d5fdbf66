#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "log.h"
#include "result.h"
#include "yaml_tree.h"

namespace standin {

enum class Mode { Rule, Global, Direct };

std::optional<Mode> parse_mode(std::string_view name);  // any letter case
std::string_view mode_name(Mode mode);                  // lower case

// The top-level settings of a configuration that the controller reports and changes.
struct GeneralSettings {
  uint16_t port = 0;
  uint16_t socks_port = 0;
  uint16_t mixed_port = 0;
  uint16_t redir_port = 0;
  uint16_t tproxy_port = 0;
  bool allow_lan = false;
  std::string bind_address = "*";
  Mode mode = Mode::Rule;
  LogLevel log_level = LogLevel::Info;
  bool ipv6 = true;
  std::string external_controller;
  std::string secret;

  // Proxy listeners stay on loopback unless the LAN is allowed in.
  std::string listen_host() const;
};

Result<GeneralSettings> read_general_settings(const yaml::Node& root);

// The body of PATCH /configs on top of `base`; one bad value rejects the whole body.
Result<GeneralSettings> apply_patch(GeneralSettings base, const nlohmann::json& patch);

nlohmann::json to_json(const GeneralSettings& settings);

}  // namespace standin
