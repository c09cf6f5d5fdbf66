#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"
#include "yaml_tree.h"

namespace standin::yaml {

// Typed reads of one value; `what` names it in the error text ("proxy 3: port").
Result<std::string> as_string(const Node& node, std::string_view what);
Result<int64_t> as_integer(const Node& node, std::string_view what);
Result<bool> as_bool(const Node& node, std::string_view what);
Result<uint16_t> as_port(const Node& node, std::string_view what);
Result<std::vector<std::string>> as_string_list(const Node& node, std::string_view what);

}  // namespace standin::yaml
