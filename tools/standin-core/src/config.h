#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "general_settings.h"
#include "net.h"
#include "proxy_kinds.h"
#include "result.h"

namespace standin {

struct ProxyConfig {
  std::string name;
  std::string_view type;  // as the controller shows it
  Endpoint server;  // empty for kinds without a server of their own
  bool udp = false;
  std::string password;  // empty when the protocol has none
};

struct GroupConfig {
  std::string name;
  GroupKind kind = GroupKind::Selector;
  std::vector<std::string> members;    // static members, in file order
  std::vector<std::string> providers;  // "use": provider names, never fetched
};

// A configuration file after parsing and validation.
struct Config {
  GeneralSettings general;
  std::vector<ProxyConfig> proxies;
  std::vector<GroupConfig> groups;
  size_t rule_count = 0;
  std::string source;  // the text it was read from
};

// `home_dir` is where geo data for the rules is looked up.
Result<Config> parse_config(std::string_view text, const std::string& home_dir);
Result<Config> load_config(const std::string& path, const std::string& home_dir);

}  // namespace standin
