/*
 * Checks each rule's syntax and the names it refers to, without matching any traffic. check_rules
 * walks the list and hands each text to check_rule, which splits it into trimmed fields and tests
 * them against the context. The first bad rule ends the check, and its message is given the rule's
 * position and text.
 */
#include "rules_check.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

namespace standin {
namespace {

// MATCH is absent because check_rule handles it earlier: it has no payload, so its target is the
// second field instead of the third.
constexpr std::array<std::string_view, 33> kRuleTypes = {
    "DOMAIN",
    "DOMAIN-SUFFIX",
    "DOMAIN-KEYWORD",
    "DOMAIN-REGEX",
    "DOMAIN-WILDCARD",
    "GEOSITE",
    "GEOIP",
    "SRC-GEOIP",
    "IP-ASN",
    "SRC-IP-ASN",
    "IP-CIDR",
    "IP-CIDR6",
    "SRC-IP-CIDR",
    "IP-SUFFIX",
    "SRC-IP-SUFFIX",
    "SRC-PORT",
    "DST-PORT",
    "IN-PORT",
    "IN-TYPE",
    "IN-USER",
    "IN-NAME",
    "PROCESS-NAME",
    "PROCESS-PATH",
    "PROCESS-NAME-REGEX",
    "PROCESS-PATH-REGEX",
    "NETWORK",
    "UID",
    "DSCP",
    "RULE-SET",
    "AND",
    "OR",
    "NOT",
    "SUB-RULE",
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Logic rules carry commas inside parentheses, so only top-level commas split.
std::vector<std::string_view> split_rule(std::string_view rule) {
  // The parts are views into the rule, so its text must outlive them.
  // "AND,((NETWORK,udp),(DST-PORT,443)),DIRECT" gives three parts, as the inner commas are at
  // depth 1 or more.
  std::vector<std::string_view> parts;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < rule.size(); ++i) {
    if (rule[i] == '(') ++depth;
    if (rule[i] == ')') --depth;
    if (rule[i] == ',' && depth == 0) {
      parts.push_back(trim(rule.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Added even when nothing is left, so there is at least one part and parts[0] is valid for an
  // empty rule too. That rule then fails as an unsupported type.
  parts.push_back(trim(rule.substr(start)));
  return parts;
}

Status check_rule(std::string_view rule, const RuleContext& context) {
  const auto parts = split_rule(rule);
  const std::string_view type = parts[0];
  if (type == "MATCH") {
    if (parts.size() < 2) return Error{"missing target"};
    if (!context.has_target(parts[1])) return Error{"proxy \"" + std::string(parts[1]) + "\" not found"};
    return success();
  }
  if (std::find(kRuleTypes.begin(), kRuleTypes.end(), type) == kRuleTypes.end()) {
    return Error{"unsupported rule type " + std::string(type)};
  }
  // Fields after the third are accepted without being looked at.
  if (parts.size() < 3) return Error{"missing payload or target"};
  const std::string_view payload = parts[1];
  const std::string_view target = parts[2];
  // A sub-rule names a rule list, not an outbound.
  if (type != "SUB-RULE" && !context.has_target(target)) {
    return Error{"proxy \"" + std::string(target) + "\" not found"};
  }
  if (type == "RULE-SET" && context.rule_providers.count(std::string(payload)) == 0) {
    return Error{"rule set \"" + std::string(payload) + "\" not found"};
  }
  // Country lookups need the database in the home directory, so a rule of these types is refused
  // when the file is not there.
  if ((type == "GEOIP" || type == "SRC-GEOIP") &&
      !std::filesystem::is_regular_file(std::filesystem::path(context.home_dir) / "Country.mmdb")) {
    return Error{"can't load GeoIP database: Country.mmdb not found in " + context.home_dir};
  }
  return success();
}

}  // namespace

Result<size_t> check_rules(const yaml::Node& rules, const RuleContext& context) {
  // A missing list is valid and counts as zero rules, unlike a value of another type.
  if (rules.is_null()) return size_t{0};
  if (!rules.is_sequence()) return Error{"rules: expected a list"};
  for (size_t i = 0; i < rules.items.size(); ++i) {
    const yaml::Node& rule = rules.items[i];
    // Positions count from 0: a bare "MATCH" as third rule gives "rules[2] [MATCH] error: missing
    // target".
    const std::string prefix = "rules[" + std::to_string(i) + "]";
    if (!rule.is_scalar()) return Error{prefix + ": expected a string"};
    if (const Status status = check_rule(rule.text, context); !status.ok()) {
      return Error{prefix + " [" + rule.text + "] error: " + status.error().message};
    }
  }
  return rules.items.size();
}

}  // namespace standin
