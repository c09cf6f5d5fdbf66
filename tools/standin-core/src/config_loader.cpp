/*
 * Turns YAML text into a Config, or into the first Error met on the way. The tree is parsed first,
 * then the sections are read in dependency order: general settings, proxies, provider names, proxy
 * groups and finally rules, because later sections refer to names gathered from earlier ones.
 * Members of groups are checked only once every group has been read, and loops between groups
 * after that. Each step returns a Result that its caller passes on at once, so a half-filled
 * Config never leaves parse_config.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "config.h"
#include "net.h"
#include "rules_check.h"
#include "yaml_values.h"

namespace standin {
namespace {

// Stands in for absent keys. It has static lifetime because child() hands out references to it.
const yaml::Node kNull;

// The reference points into the tree of `node` or at kNull, so it must not outlive that tree.
// Callers that test is_null() cannot tell an absent key from one with a null value.
const yaml::Node& child(const yaml::Node& node, std::string_view key) {
  const yaml::Node* found = node.find(key);
  return found != nullptr ? *found : kNull;
}

// The index is printed as passed, counting from 0: describe("proxy", 0, "a") gives "proxy 0 (a)",
// and with an empty name just "proxy 0".
std::string describe(std::string_view what, size_t index, const std::string& name) {
  std::string out = std::string(what) + " " + std::to_string(index);
  if (!name.empty()) out += " (" + name + ")";
  return out;
}

// An empty scalar counts as missing, so server: "" is reported as a missing field. An empty list
// or mapping still counts as present.
bool present(const yaml::Node& value) {
  return !value.is_null() && !(value.is_scalar() && value.text.empty());
}

std::string quoted(std::string_view field) {
  return "\"" + std::string(field) + "\"";
}

Error missing_field(const std::string& where, const std::string& fields) {
  return Error{where + ": missing field " + fields};
}

// "2090-2099": the first port stands for the node.
Result<uint16_t> first_port_of_range(const yaml::Node& node) {
  const Error invalid{"invalid port-range: expected FIRST-LAST with ports between 1 and 65535"};
  const auto text = yaml::as_string(node, "port-range");
  if (!text.ok()) return invalid;
  const std::string_view range = text.value();
  const auto dash = range.find('-');
  uint16_t first = 0;
  uint16_t last = 0;
  // "8000-8010" yields 8000, while "8010-8000" and "0-10" are refused. The npos test must come
  // first: npos + 1 wraps to 0, so a lone "80" would otherwise be read as both ends and pass.
  if (dash == std::string_view::npos || !parse_port(range.substr(0, dash), first) ||
      !parse_port(range.substr(dash + 1), last) || first == 0 || first > last) {
    return invalid;
  }
  return first;
}

// A present "port" decides the result: if it is bad the proxy is refused, with no fallback to
// "port-range". `where` is the prefix that tells the user which entry an error belongs to.
Result<Endpoint> read_server(const yaml::Node& node, ServerAddress address, const std::string& where) {
  if (!present(child(node, "server"))) return missing_field(where, quoted("server"));
  const auto server = yaml::as_string(child(node, "server"), "server");
  if (!server.ok()) return Error{where + ": " + server.error().message};

  if (const yaml::Node& port = child(node, "port"); present(port)) {
    const auto number = yaml::as_port(port, "port");
    // Port 0 is refused separately, as nothing can be dialed there.
    if (!number.ok() || number.value() == 0) {
      return Error{where + ": invalid port: expected a port between 1 and 65535"};
    }
    return Endpoint{server.value(), number.value()};
  }
  const bool takes_range = address == ServerAddress::PortOrPortRange;
  // For kinds that take no range the key is ignored, and the final message then asks for "port"
  // alone.
  if (const yaml::Node& range = child(node, "port-range"); takes_range && present(range)) {
    const auto first = first_port_of_range(range);
    if (!first.ok()) return Error{where + ": " + first.error().message};
    return Endpoint{server.value(), first.value()};
  }
  return missing_field(where, takes_range ? quoted("port") + " or " + quoted("port-range") : quoted("port"));
}

// Checks that the fields its kind requires are there, but not what they contain. The name is read
// first because every later message quotes it.
Result<ProxyConfig> read_proxy(const yaml::Node& node, size_t index) {
  if (!node.is_mapping()) return Error{describe("proxy", index, "") + ": expected a mapping"};
  const auto name = yaml::as_string(child(node, "name"), "name");
  if (!name.ok() || name.value().empty()) return missing_field(describe("proxy", index, ""), quoted("name"));
  const std::string where = describe("proxy", index, name.value());

  const auto type = yaml::as_string(child(node, "type"), "type");
  if (!type.ok() || type.value().empty()) return missing_field(where, quoted("type"));
  // The kind drives the rest of the function: whether an address is needed, which fields are
  // required and what udp defaults to.
  const ProxyKind* kind = find_proxy_kind(type.value());
  if (kind == nullptr) return Error{where + ": unsupported proxy type: " + type.value()};

  ProxyConfig proxy;
  proxy.name = name.value();
  proxy.type = kind->shown_type;
  // Kinds without an address keep the default Endpoint in proxy.server.
  if (kind->address != ServerAddress::None) {
    auto server = read_server(node, kind->address, where);
    if (!server.ok()) return server.error();
    proxy.server = std::move(server).value();
  }
  for (const std::string_view field : kind->required) {
    if (!present(child(node, field))) return missing_field(where, quoted(field));
  }

  // The kind's default holds unless the entry has its own non-null "udp", which may switch it
  // either way. A value that is not a boolean fails the load.
  proxy.udp = kind->udp_by_default;
  if (const yaml::Node& udp = child(node, "udp"); !udp.is_null()) {
    const auto value = yaml::as_bool(udp, "udp");
    if (!value.ok()) return Error{where + ": " + value.error().message};
    proxy.udp = value.value();
  }
  if (const auto password = yaml::as_string(child(node, "password"), "password"); password.ok()) {
    proxy.password = password.value();
  }
  return proxy;
}

// Collects only the keys; the bodies of the providers are not examined here. An absent section
// gives an empty set, not an error, so any later reference to a provider is then reported as not
// found.
Result<std::set<std::string>> read_names(const yaml::Node& mapping, std::string_view key) {
  std::set<std::string> names;
  if (mapping.is_null()) return names;
  if (!mapping.is_mapping()) return Error{std::string(key) + ": expected a mapping"};
  for (const auto& [name, value] : mapping.entries) names.insert(name);
  return names;
}

// Carries the include-all wish next to the group, because read_group does not have the proxy list
// needed to expand it. parse_config does that.
struct GroupDraft {
  GroupConfig group;
  bool include_all = false;
};

// Provider references are checked here since that set is already complete. Members are not, as
// they may name a group that comes later in the file.
Result<GroupDraft> read_group(const yaml::Node& node, size_t index, const std::set<std::string>& providers) {
  if (!node.is_mapping()) return Error{describe("proxy group", index, "") + ": expected a mapping"};
  const auto name = yaml::as_string(child(node, "name"), "name");
  if (!name.ok() || name.value().empty()) {
    return Error{describe("proxy group", index, "") + ": missing field \"name\""};
  }
  const std::string where = describe("proxy group", index, name.value());

  const auto type = yaml::as_string(child(node, "type"), "type");
  if (!type.ok() || type.value().empty()) return Error{where + ": missing field \"type\""};
  const auto kind = find_group_kind(type.value());
  if (!kind) return Error{where + ": unsupported group type: " + type.value()};

  GroupDraft draft;
  draft.group.name = name.value();
  draft.group.kind = *kind;
  auto members = yaml::as_string_list(child(node, "proxies"), "proxies");
  if (!members.ok()) return Error{where + ": " + members.error().message};
  draft.group.members = std::move(members).value();
  auto used = yaml::as_string_list(child(node, "use"), "use");
  if (!used.ok()) return Error{where + ": " + used.error().message};
  draft.group.providers = std::move(used).value();
  for (const std::string& provider : draft.group.providers) {
    if (providers.count(provider) == 0) return Error{where + ": provider \"" + provider + "\" not found"};
  }
  // The two keys are joined by OR: one true is enough, and a false in the other does not cancel
  // it.
  for (const char* key : {"include-all", "include-all-proxies"}) {
    if (const yaml::Node& flag = child(node, key); !flag.is_null()) {
      const auto value = yaml::as_bool(flag, key);
      if (!value.ok()) return Error{where + ": " + value.error().message};
      draft.include_all = draft.include_all || value.value();
    }
  }
  // include_all satisfies this check by itself, before it is known whether there are any proxies
  // to add.
  if (draft.group.members.empty() && draft.group.providers.empty() && !draft.include_all) {
    return Error{where + ": no members: \"proxies\" or \"use\" missing"};
  }
  return draft;
}

// Depth-first search over group members; returns the loop as "A -> B -> A" if one exists.
std::string find_loop(const std::vector<GroupConfig>& groups) {
  // Points into `groups`, which stays unchanged for the whole search.
  std::map<std::string, const GroupConfig*> by_name;
  for (const GroupConfig& group : groups) by_name[group.name] = &group;
  std::map<std::string, int> state;  // 1 on the current path, 2 finished
  std::vector<std::string> path;

  // A std::function, because the lambda has to call itself. When it returns true it leaves `path`
  // as it is, so the caller can print the loop.
  std::function<bool(const std::string&)> visit = [&](const std::string& name) {
    state[name] = 1;
    path.push_back(name);
    for (const std::string& member : by_name[name]->members) {
      // Only groups have members of their own, so a plain or built-in proxy can't continue a loop.
      if (by_name.count(member) == 0) continue;
      // State 1 means the member is an ancestor on the current path. Adding it once more closes
      // the loop in the text.
      if (state[member] == 1) {
        path.push_back(member);
        return true;
      }
      if (state[member] == 0 && visit(member)) return true;
    }
    // Nothing below this group loops. State 2 keeps a group shared by several parents from being
    // walked again.
    path.pop_back();
    state[name] = 2;
    return false;
  };

  for (const GroupConfig& group : groups) {
    if (state[group.name] == 0 && visit(group.name)) {
      std::string text;
      // The path begins where the search began, so groups leading into the loop are shown too: if
      // A uses B, B uses C and C uses B, the text is "A -> B -> C -> B".
      for (const std::string& step : path) text += (text.empty() ? "" : " -> ") + step;
      return text;
    }
  }
  return "";
}

}  // namespace

Result<Config> parse_config(std::string_view text, const std::string& home_dir) {
  auto parsed = yaml::parse(text);
  if (!parsed.ok()) return parsed.error();
  const yaml::Node& root = parsed.value();
  // A null root, as from an empty document, is not an error here.
  if (!root.is_null() && !root.is_mapping()) return Error{"configuration is not a mapping"};

  Config config;
  config.source = std::string(text);
  auto general = read_general_settings(root);
  if (!general.ok()) return general.error();
  config.general = std::move(general).value();

  // Proxies and groups share this one set, so a group cannot take the name of a proxy.
  std::set<std::string> names;
  const yaml::Node& proxies = child(root, "proxies");
  if (!proxies.is_null() && !proxies.is_sequence()) return Error{"proxies: expected a list"};
  for (size_t i = 0; i < proxies.items.size(); ++i) {
    auto proxy = read_proxy(proxies.items[i], i);
    if (!proxy.ok()) return proxy.error();
    // The insert is part of the test: `second` is false when the name was there already. Built-in
    // names stop at the first half and are never inserted.
    if (is_builtin_proxy(proxy.value().name) || !names.insert(proxy.value().name).second) {
      return Error{describe("proxy", i, proxy.value().name) + ": duplicate name"};
    }
    config.proxies.push_back(std::move(proxy).value());
  }

  // Has to come before the groups, which are checked against these names as they are read.
  const auto providers = read_names(child(root, "proxy-providers"), "proxy-providers");
  if (!providers.ok()) return providers.error();
  const auto rule_providers = read_names(child(root, "rule-providers"), "rule-providers");
  if (!rule_providers.ok()) return rule_providers.error();

  const yaml::Node& groups = child(root, "proxy-groups");
  if (!groups.is_null() && !groups.is_sequence()) return Error{"proxy-groups: expected a list"};
  for (size_t i = 0; i < groups.items.size(); ++i) {
    auto draft = read_group(groups.items[i], i, providers.value());
    if (!draft.ok()) return draft.error();
    GroupConfig& group = draft.value().group;
    if (is_builtin_proxy(group.name) || !names.insert(group.name).second) {
      return Error{describe("proxy group", i, group.name) + ": duplicate name"};
    }
    // Adds every proxy in file order after the members listed by hand. Groups are not added, so
    // this cannot create a loop.
    if (draft.value().include_all) {
      for (const ProxyConfig& proxy : config.proxies) group.members.push_back(proxy.name);
    }
    config.groups.push_back(std::move(group));
  }

  // Looks at `names` by reference, so it is meaningful only from here on, with all proxies and
  // groups inserted.
  const auto is_declared = [&names](std::string_view name) {
    return is_builtin_proxy(name) || names.count(std::string(name)) > 0;
  };
  // A second pass, so that a group may name another one declared further down.
  for (size_t i = 0; i < config.groups.size(); ++i) {
    for (const std::string& member : config.groups[i].members) {
      if (!is_declared(member)) {
        return Error{describe("proxy group", i, config.groups[i].name) + ": member \"" + member + "\" not found"};
      }
    }
  }
  if (const std::string loop = find_loop(config.groups); !loop.empty()) {
    return Error{"proxy groups form a loop: " + loop};
  }

  // GLOBAL is always there for rules, even when the file does not declare it.
  const auto has_target = [&is_declared](std::string_view name) { return name == kGlobal || is_declared(name); };
  // A rule may target a proxy, a group, a built-in or GLOBAL. Only the number of rules is kept in
  // the Config, not the rules themselves.
  const auto rule_count = check_rules(child(root, "rules"), RuleContext{has_target, rule_providers.value(), home_dir});
  if (!rule_count.ok()) return rule_count.error();
  config.rule_count = rule_count.value();
  return config;
}

Result<Config> load_config(const std::string& path, const std::string& home_dir) {
  // Binary mode keeps the bytes unchanged, so config.source matches the file even where text mode
  // would translate line endings.
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"read " + path + ": " + std::strerror(errno)};
  std::ostringstream text;
  // An empty file inserts nothing and leaves `text` empty; parse_config then decides what that
  // means.
  text << in.rdbuf();
  return parse_config(text.str(), home_dir);
}

}  // namespace standin
