#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "result.h"
#include "yaml_tree.h"

namespace standin {

struct RuleContext {
  std::function<bool(std::string_view)> has_target;  // a proxy, group or built-in
  std::set<std::string> rule_providers;
  std::string home_dir;
};

// Checks the "rules" list and returns how many rules it holds.
Result<size_t> check_rules(const yaml::Node& rules, const RuleContext& context);

}  // namespace standin
