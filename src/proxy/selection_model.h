#pragma once

// The pure part of the proxy modes: how the loaded configuration and the
// core's proxies map onto the view the front end and the tray show, and what
// a mode application must change. No I/O here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "proxy/parser_keeper.h"
#include "util/result.h"

namespace quorvel::proxy_mode {

enum class ProxyMode : std::uint8_t { Smart, Global, Advanced };

// "smart", "global", "advanced".
std::string_view mode_name(ProxyMode mode);
// Exactly those three strings; anything else (even "Smart") is nullopt.
std::optional<ProxyMode> parse_mode(std::string_view text);

// The groups of a configuration file as written: "proxy-groups" entries with
// their "name" (required), "type" and "proxies" (empty when absent).
struct ConfigGroup {
  std::string name;
  std::string type;
  std::vector<std::string> proxies;

  bool operator==(const ConfigGroup&) const = default;
};

struct ProxyConfig {
  std::vector<ConfigGroup> groups;

  bool operator==(const ProxyConfig&) const = default;
};

// Reads the "proxy-groups" of a configuration file; other keys are ignored.
// The error is the reader's own text (callers add their prefix).
Result<ProxyConfig> parse_proxy_config(std::string_view yaml_text);

// An answer of GET /proxies, parsed once with simdjson: answers with tens of
// thousands of entries are common, and building a JSON tree for them is slow.
// Copies share the parse.
class ProxiesAnswer {
 public:
  // "GET /proxies parse: {error}" for text that is not JSON, "mihomo returned
  // no proxies" when its "proxies" member is not an object.
  // Parsed in place when the string's spare capacity covers simdjson's
  // padding, copied otherwise. With a keeper, its parser is used and given
  // back when the last copy of the answer ends; without, a parser of its own.
  static Result<ProxiesAnswer> parse(const std::string& body, ParserKeeper* keeper = nullptr);

  // The object under "proxies"; valid while a copy of this answer lives.
  simdjson::dom::object proxies() const { return proxies_; }
  // The length of the text the answer was parsed from.
  std::size_t text_size() const { return text_size_; }

 private:
  ProxiesAnswer() = default;

  std::shared_ptr<simdjson::dom::parser> parser_;
  simdjson::dom::object proxies_;
  std::size_t text_size_ = 0;
};

// Whether the core's entry `entry` under `name` is a concrete node rather
// than a group or one of the core's built-in pseudo-proxies.
bool is_node(std::string_view name, simdjson::dom::element entry);

// The strings of `group`'s "all" array, in order, that are keys of `proxies`
// and pass is_node.
std::vector<std::string_view> concrete_members(simdjson::dom::element group, simdjson::dom::object proxies);

// A node of the current selector: its name and the core's entry for it,
// both within the answer the selection was made from.
struct SelectedNode {
  std::string_view name;
  simdjson::dom::element entry;
};

struct ProxySelectionState {
  ProxyMode mode = ProxyMode::Smart;
  std::optional<std::string> main_group;
  std::optional<std::string> selector;
  std::optional<std::string> selected;
  std::vector<SelectedNode> nodes;
  // What `nodes` point into, kept alive with them.
  std::optional<ProxiesAnswer> answer;

  bool has_node(std::string_view name) const;

  // {"mode", "mainGroup", "selector", "selected", "nodes"}, each node the
  // core's entry with "name" set to its name and its keys in the core's
  // order. Written in one pass from the parsed entries: a selector of 20,000
  // nodes is megabytes of text.
  std::string to_json_text() const;
};

ProxySelectionState selection_state(ProxyMode mode, const ProxyConfig& config, const ProxiesAnswer& answer);

// Smart mode without a main group fails with "no selector containing
// concrete nodes is available for smart mode" when the core has any node.
Status validate_selection(const ProxySelectionState& state, simdjson::dom::object proxies);

// One step of resetting a group in smart mode: to `target`, or, without one,
// clearing an automatic group's fixed choice.
struct GroupReset {
  std::string group;
  std::optional<std::string> target;

  bool operator==(const GroupReset&) const = default;
};

// Every group other than the main group back to its default. Errors:
// "missing members: {group}", "default proxy unavailable in {group}: {default}".
Result<std::vector<GroupReset>> reset_plan(const ProxyConfig& config, simdjson::dom::object proxies,
                                           const std::optional<std::string>& main_group);

// The node to select in `state.selector`: the remembered one ("homeProxy",
// else "currentProxy") or the current choice — the current choice first
// when coming from advanced to smart mode — else the first node.
std::optional<std::string> preferred_node(const ProxySelectionState& state, const nlohmann::json& settings,
                                          ProxyMode previous_mode);

}  // namespace quorvel::proxy_mode
