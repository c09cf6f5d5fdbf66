/*
 * Turns the core's /proxies answer and the YAML configuration into the selection for a mode, and
 * works out which groups and nodes a mode change must touch. parse_proxy_config() yields owned
 * strings, while a ProxiesAnswer gives views into a simdjson parser that it holds through a shared
 * pointer. selection_state() indexes the entries by name, picks the main group and copies the
 * answer into the state, so the views in its nodes stay valid until to_json_text() writes them.
 * validate_selection(), reset_plan() and preferred_node() only compute; applying their results is
 * up to the caller.
 */
#include "proxy/selection_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "util/locked.h"
#include "util/text.h"
#include "util/yaml_document.h"
#include "util/yaml_resolver.h"

namespace quorvel::proxy_mode {
namespace {

namespace dom = simdjson::dom;

constexpr std::string_view kNoProxies = "mihomo returned no proxies";
constexpr std::string_view kGlobalGroup = "GLOBAL";

// These are entry names and are compared exactly. The types below are stored in lower case and
// compared ignoring case.
constexpr std::array<std::string_view, 6> kPseudoProxies = {"PASS",      "DIRECT",     "REJECT",
                                                            "PASS-RULE", "COMPATIBLE", "REJECT-DROP"};
constexpr std::array<std::string_view, 13> kNonNodeTypes = {
    "dns",      "pass",       "relay",      "direct",     "reject",     "rematch",    "urltest",
    "passrule", "selector",   "fallback",   "rejectdrop", "compatible", "loadbalance"};

// Hands an answer's parser back to the keeper it came from, if any.
struct ReturnParser {
  // The keeper must outlive the answers parsed with it, since this deleter runs when the last copy
  // of an answer goes.
  ParserKeeper* keeper = nullptr;

  void operator()(dom::parser* parser) const {
    std::unique_ptr<dom::parser> returned(parser);
    if (keeper) keeper->give_back(std::move(returned));
  }
};

// The core's entry of one proxy, and whether it is a node once that was
// asked: the select groups of a large subscription often all list every node.
struct Indexed {
  dom::element entry;
  std::optional<bool> node;
};

// The core's entries by name. simdjson finds a key by scanning the whole
// object: looking members up that way would be quadratic for large selectors.
using ProxyIndex = std::unordered_map<std::string_view, Indexed>;

ProxyIndex index_of(dom::object proxies) {
  ProxyIndex index;
  index.reserve(proxies.size());
  // emplace keeps the first entry when a name occurs twice. Keys and entries are views into the
  // answer's parser, so an index must not outlive the answer.
  for (const dom::key_value_pair field : proxies) index.emplace(field.key, Indexed{field.value, std::nullopt});
  return index;
}

std::optional<dom::element> find(const ProxyIndex& index, std::string_view name) {
  const auto found = index.find(name);
  if (found == index.end()) return std::nullopt;
  return found->second.entry;
}

// A member of a small object such as one proxy entry.
std::optional<dom::element> member(dom::element value, std::string_view key) {
  dom::element found;
  // at_key also fails on a value that is not an object, so nullopt covers a wrong type as well as
  // a missing key.
  if (value.at_key(key).get(found) != simdjson::SUCCESS) return std::nullopt;
  return found;
}

std::optional<std::string_view> string_member(dom::element value, std::string_view key) {
  const auto found = member(value, key);
  std::string_view text;
  if (!found || found->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

std::optional<dom::array> all_members(dom::element entry) {
  const auto found = member(entry, "all");
  dom::array all;
  if (!found || found->get_array().get(all) != simdjson::SUCCESS) return std::nullopt;
  return all;
}

using text::equals_ignoring_case;

bool contains_string(dom::array items, std::string_view text) {
  for (const dom::element item : items) {
    std::string_view value;
    if (item.get_string().get(value) == simdjson::SUCCESS && value == text) return true;
  }
  return false;
}

// The concrete members of `group` in order, or nullopt as soon as the items
// left to check could not make up `at_least` of them: the select groups of a
// large subscription often list the same nodes, and only one can be the main.
std::optional<std::vector<SelectedNode>> concrete_members(dom::element group, ProxyIndex& index,
                                                          std::size_t at_least) {
  std::vector<SelectedNode> members;
  const auto all = all_members(group);
  // A group without an "all" list counts as having no members, which is enough only when none are
  // demanded.
  if (!all) return at_least == 0 ? std::optional(members) : std::nullopt;
  std::size_t left = all->size();
  for (const dom::element item : *all) {
    // With at_least 41 and 100 items, 60 rejected items leave 0 + 40 < 41, so the scan stops
    // without looking at the last 40.
    if (members.size() + left < at_least) return std::nullopt;
    --left;
    std::string_view name;
    // Items that are not text or name no entry are passed over. They are already taken off left,
    // so the bound above stays correct.
    if (item.get_string().get(name) != simdjson::SUCCESS) continue;
    const auto found = index.find(name);
    if (found == index.end()) continue;
    Indexed& indexed = found->second;
    // The verdict is stored in the shared index, so a node listed by twenty groups goes through
    // is_node() once.
    if (!indexed.node) indexed.node = is_node(name, indexed.entry);
    if (*indexed.node) members.push_back({name, indexed.entry});
  }
  if (members.size() < at_least) return std::nullopt;
  return members;
}

std::vector<SelectedNode> concrete_members(dom::element group, ProxyIndex& index) {
  // The result always has a value: with at_least 0 neither size check can be true, and a missing
  // list yields an empty vector.
  return *concrete_members(group, index, 0);
}

// The bytes JSON text must escape: below 0x20, '"' and '\\'.
constexpr auto kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (std::size_t byte = 0; byte < 0x20; ++byte) escaped[byte] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// The position of the first byte at or after `from` that must be escaped, or
// the size. Eight bytes at a time: the entries of a large selector are
// megabytes of text that mostly need no escape.
std::size_t first_escaped(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  // Non-zero when a byte of `word` is below `limit` (at most 0x80).
  const auto below = [](std::uint64_t word, std::uint64_t limit) {
    // A byte below the limit borrows into its top bit, and ~word drops bytes that had that bit set
    // already. With limit 0x20, 0x0A gives 0xEA, a hit; 'A' (0x41) gives 0x21, no hit; 0xC3 gives
    // 0xA3 but is masked out, so UTF-8 text passes. A borrow can also mark the byte above a true
    // hit, so only zero against non-zero has a meaning.
    return (word - kOnes * limit) & ~word & (kOnes * 0x80);
  };
  std::uint64_t word = 0;
  while (from + sizeof word <= text.size()) {
    std::memcpy(&word, text.data() + from, sizeof word);
    // XOR turns a byte equal to the quote or the backslash into zero, the one value below 1. After
    // a hit the byte loop below finds the exact position; it also handles a tail shorter than
    // eight bytes.
    if (below(word, 0x20) | below(word ^ (kOnes * '"'), 1) | below(word ^ (kOnes * '\\'), 1)) break;
    from += sizeof word;
  }
  while (from < text.size() && !kEscaped[static_cast<unsigned char>(text[from])]) ++from;
  return from;
}

// JSON text, written straight into one string: a selector's entries are
// copied in a single pass, without a tree or a temporary per value. Each
// write checks for room once; the string grows a step at a time, zero-filled
// by the standard library, and is cut to what was written at the end.
class JsonWriter {
 public:
  // Reserved room that is never written costs no memory.
  explicit JsonWriter(std::size_t expected_size) {
    text_.reserve(expected_size);
    // The string is still empty, so there is no room yet and the first write goes through grow().
    cursor_ = end_ = text_.data();
  }
  // cursor_ and end_ point into text_, so a copy would write into the other writer's buffer.
  // Deleting the copies also leaves the class without implicit moves.
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  std::string take() && {
    // Cuts off the zero-filled tail behind the cursor. The writer is spent afterwards, hence the
    // && qualifier.
    text_.resize(written());
    return std::move(text_);
  }

  void put(char byte) {
    room(1);
    *cursor_++ = byte;
  }

  void raw(std::string_view bytes) {
    room(bytes.size());
    std::memcpy(cursor_, bytes.data(), bytes.size());
    cursor_ += bytes.size();
  }

  void string(std::string_view text) {
    put('"');
    std::size_t plain = 0;
    // Copies the plain run before each escaped byte in one piece. For a"b the first hit is at 1: a
    // is copied, the quote is escaped, plain becomes 2, and the next search returns the size, 3,
    // so b is written after the loop.
    for (std::size_t i = first_escaped(text, 0); i < text.size(); i = first_escaped(text, i + 1)) {
      raw(text.substr(plain, i - plain));
      plain = i + 1;
      escape(static_cast<unsigned char>(text[i]));
    }
    raw(text.substr(plain));
    put('"');
  }

  void optional_string(const std::optional<std::string>& text) {
    if (text) {
      string(*text);
    } else {
      raw("null");
    }
  }

  void key(std::string_view name) {
    string(name);
    put(':');
  }

  void value(dom::element element) {
    // Each value_unsafe() relies on the type matched by its case. Objects and arrays recurse, as
    // deep as the parsed document is nested.
    switch (element.type()) {
      case dom::element_type::OBJECT:
        sequence('{', '}', element.get_object().value_unsafe(), [this](dom::key_value_pair field) {
          key(field.key);
          value(field.value);
        });
        return;
      case dom::element_type::ARRAY:
        sequence('[', ']', element.get_array().value_unsafe(), [this](dom::element item) { value(item); });
        return;
      case dom::element_type::STRING: string(element.get_string().value_unsafe()); return;
      case dom::element_type::INT64: number(element.get_int64().value_unsafe()); return;
      case dom::element_type::UINT64: number(element.get_uint64().value_unsafe()); return;
      case dom::element_type::DOUBLE: number(element.get_double().value_unsafe()); return;
      case dom::element_type::BOOL: raw(element.get_bool().value_unsafe() ? "true" : "false"); return;
      case dom::element_type::NULL_VALUE: raw("null"); return;
    }
  }

  // `entry` with its "name" members set to `name`, or with one appended.
  void renamed_entry(dom::element entry, std::string_view name) {
    put('{');
    bool named = false;
    bool first = true;
    dom::object fields;
    // The fields keep their order, with the name replaced where it stands. An entry that is not an
    // object comes out with the name as its sole member.
    if (entry.get_object().get(fields) == simdjson::SUCCESS) {
      for (const dom::key_value_pair field : fields) {
        separate(first);
        key(field.key);
        if (field.key == "name") {
          string(name);
          named = true;
        } else {
          value(field.value);
        }
      }
    }
    if (!named) {
      separate(first);
      key("name");
      string(name);
    }
    put('}');
  }

 private:
  static constexpr std::size_t kGrowthStep = 64 * 1024;

  // Makes room for `size` bytes at the cursor.
  void room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) [[unlikely]] grow(size);
  }

  void grow(std::size_t size) {
    const std::size_t used = written();
    // With 65,530 bytes used, 6 left and 10 wanted, the string grows to 65,530 + 65,536 = 131,066
    // bytes. Inside the capacity reserved by the constructor this moves nothing.
    text_.resize(used + std::max(size, kGrowthStep));
    // resize may have moved the buffer, so both pointers are rebuilt from the offset taken before
    // it.
    cursor_ = text_.data() + used;
    end_ = text_.data() + text_.size();
  }

  std::size_t written() const { return static_cast<std::size_t>(cursor_ - text_.data()); }

  void escape(unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
      case '"': raw("\\\""); return;
      case '\\': raw("\\\\"); return;
      case '\b': raw("\\b"); return;
      case '\f': raw("\\f"); return;
      case '\n': raw("\\n"); return;
      case '\r': raw("\\r"); return;
      case '\t': raw("\\t"); return;
      default: {
        const char unicode[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
        raw(std::string_view(unicode, sizeof unicode));
      }
    }
  }

  template <class Items, class WriteItem>
  void sequence(char open, char close, const Items& items, const WriteItem& write_item) {
    put(open);
    bool first = true;
    for (const auto item : items) {
      separate(first);
      write_item(item);
    }
    put(close);
  }

  // A comma before every item but the first.
  void separate(bool& first) {
    if (!first) put(',');
    first = false;
  }

  template <class Number>
  void number(Number number) {
    // Enough for the longest output: 20 characters for a 64-bit integer and 24 for the shortest
    // round-trip form of a double. The to_chars error code can therefore be ignored.
    constexpr std::size_t kDigits = 32;
    room(kDigits);
    cursor_ = std::to_chars(cursor_, cursor_ + kDigits, number).ptr;
  }

  std::string text_;
  // The next byte to write and the end of the room zero-filled so far.
  char* cursor_ = nullptr;
  char* end_ = nullptr;
};

// The select group with the most concrete members, the earliest on a tie.
struct MainGroup {
  // A view of the name in the ProxyConfig, which must outlive this value.
  std::string_view name;
  std::vector<SelectedNode> members;
};

std::optional<MainGroup> main_group_of(const ProxyConfig& config, ProxyIndex& index) {
  std::optional<MainGroup> best;
  for (const ConfigGroup& group : config.groups) {
    if (!equals_ignoring_case(group.type, "select")) continue;
    const auto entry = find(index, group.name);
    // The configuration's type is matched ignoring case, the core's exactly. An entry without a
    // type compares unequal and is skipped.
    if (!entry || string_member(*entry, "type") != "Selector") continue;
    // Asking for one member more than the best so far makes a tie fail, so the earlier group
    // stays. The first candidate needs at least 1, so a group without nodes never becomes the main
    // group.
    auto members = concrete_members(*entry, index, best ? best->members.size() + 1 : 1);
    if (members) best = MainGroup{group.name, std::move(*members)};
  }
  return best;
}

// A group's step back to its default, if it needs one; nullopt for a group
// that is left alone.
Result<std::optional<GroupReset>> reset_step(const ConfigGroup& group, dom::element entry) {
  if (equals_ignoring_case(group.type, "url-test") || equals_ignoring_case(group.type, "fallback")) {
    // Having no target tells the caller to clear the pinned choice and let the group pick for
    // itself again.
    return std::optional<GroupReset>(GroupReset{group.name, std::nullopt});
  }
  if (!equals_ignoring_case(group.type, "select")) return std::optional<GroupReset>();
  const auto all = all_members(entry);
  if (!all) return make_error("missing members: " + group.name);
  std::string_view fallback_default;
  // When the configuration lists no members, the first one the core reports is the default. An
  // empty list makes at(0) fail, and the group is left alone.
  if (group.proxies.empty() && all->at(0).get_string().get(fallback_default) != simdjson::SUCCESS) {
    return std::optional<GroupReset>();
  }
  const std::string_view preferred = group.proxies.empty() ? fallback_default : group.proxies.front();
  // Failing here ends the whole plan, which apply_mode() builds before it changes any group.
  if (!contains_string(*all, preferred)) {
    return make_error("default proxy unavailable in " + group.name + ": " + std::string(preferred));
  }
  // Skips a needless request when the default is already active. A missing "now" compares unequal
  // and so leads to a reset.
  if (string_member(entry, "now") == preferred) return std::optional<GroupReset>();
  return std::optional<GroupReset>(GroupReset{group.name, std::string(preferred)});
}

// YAML reading: aliases stand for what they refer to, merge keys lend keys
// as the core reads them.
class ConfigReader {
 public:
  explicit ConfigReader(yaml::Resolver resolver) : resolver_(std::move(resolver)) {}

  Result<ProxyConfig> read(const yaml::Node& root) {
    ProxyConfig config;
    // An empty document is a configuration without groups, not an error.
    if (root.is_null()) return config;
    if (!root.is_mapping()) return make_error("the configuration is not a mapping");
    const yaml::Node* groups = resolver_.get(root, "proxy-groups");
    if (groups == nullptr || groups->is_null()) return config;
    if (!groups->is_sequence()) return make_error("proxy-groups: not a list");
    for (std::size_t i = 0; i < groups->size(); ++i) {
      // A list item may be an alias, hence follow(). The path passed along yields messages such as
      // "proxy-groups[2].proxies[0]: missing name".
      auto group = read_group(resolver_.follow(&groups->items()[i]), "proxy-groups[" + std::to_string(i) + "]");
      if (!group) return group.error();
      config.groups.push_back(std::move(group).value());
    }
    return config;
  }

 private:
  // nullopt when absent or null.
  Result<std::optional<std::string>> text(const yaml::Node* node, const std::string& where) const {
    node = resolver_.follow(node);
    if (node == nullptr || node->is_null()) return std::optional<std::string>();
    if (!node->is_scalar()) return make_error(where + ": not a text");
    return std::optional<std::string>(node->scalar());
  }

  Result<ConfigGroup> read_group(const yaml::Node* node, const std::string& where) {
    if (node == nullptr || !node->is_mapping()) return make_error(where + ": not a mapping");
    auto name = text(resolver_.get(*node, "name"), where + ".name");
    if (!name) return name.error();
    if (!*name) return make_error(where + ": missing name");
    auto type = text(resolver_.get(*node, "type"), where + ".type");
    if (!type) return type.error();
    // A missing type becomes empty text, which main_group_of() and reset_step() match with
    // nothing, so such a group is ignored and not refused.
    ConfigGroup group{std::move(**name), type->value_or(""), {}};
    const yaml::Node* proxies = resolver_.get(*node, "proxies");
    if (proxies == nullptr || proxies->is_null()) return group;
    if (!proxies->is_sequence()) return make_error(where + ".proxies: not a list");
    for (std::size_t i = 0; i < proxies->size(); ++i) {
      const std::string item_where = where + ".proxies[" + std::to_string(i) + "]";
      auto member = text(&proxies->items()[i], item_where);
      if (!member) return member.error();
      // A null item is an error, unlike a null list, which just means no members.
      if (!*member) return make_error(item_where + ": missing name");
      group.proxies.push_back(std::move(**member));
    }
    return group;
  }

  yaml::Resolver resolver_;
};

}  // namespace

std::string_view mode_name(ProxyMode mode) {
  switch (mode) {
    case ProxyMode::Smart: return "smart";
    case ProxyMode::Global: return "global";
    case ProxyMode::Advanced: return "advanced";
  }
  // Reached only by a value outside the three enumerators.
  return "smart";
}

std::optional<ProxyMode> parse_mode(std::string_view text) {
  for (const ProxyMode mode : {ProxyMode::Smart, ProxyMode::Global, ProxyMode::Advanced}) {
    // Comparing with mode_name() keeps the names in one place, so whatever is written to the
    // settings can be read back.
    if (text == mode_name(mode)) return mode;
  }
  return std::nullopt;
}

Result<ProxyConfig> parse_proxy_config(std::string_view yaml_text) {
  auto document = yaml::parse(yaml_text);
  if (!document) return document.error();
  auto resolver = yaml::Resolver::create(*document);
  if (!resolver) return resolver.error();
  // The names are copied into the ProxyConfig, so it does not depend on the document, which is
  // freed on return.
  return ConfigReader(std::move(resolver).value()).read(document->root());
}

Result<ProxiesAnswer> ProxiesAnswer::parse(const std::string& body, ParserKeeper* keeper) {
  // An empty answer carries no proxies, as a null one does.
  if (text::trim(body).empty()) return make_error(std::string(kNoProxies));
  ProxiesAnswer answer;
  std::unique_ptr<dom::parser> parser = keeper ? keeper->take() : std::make_unique<dom::parser>();
  // From here on the error returns below hand the parser back too. Without that the keeper would
  // count it as out for good, and release_when_idle() would never drop the kept one.
  answer.parser_ = std::shared_ptr<dom::parser>(parser.release(), ReturnParser{keeper});
  answer.text_size_ = body.size();
  dom::element root;
  // simdjson stores its own copy of the strings, so body may be freed afterwards. Another parse
  // with this parser would invalidate the elements, so it goes back to the keeper only with the
  // last copy of the answer.
  if (const auto error = answer.parser_->parse(body).get(root)) {
    return make_error("GET /proxies parse: " + std::string(simdjson::error_message(error)));
  }
  const auto proxies = member(root, "proxies");
  if (!proxies || proxies->get_object().get(answer.proxies_) != simdjson::SUCCESS) {
    return make_error(std::string(kNoProxies));
  }
  return answer;
}

bool is_node(std::string_view name, dom::element entry) {
  if (std::ranges::find(kPseudoProxies, name) != kPseudoProxies.end()) return false;
  dom::object fields;
  // An entry that cannot be examined counts as a node, and so does one without a readable type
  // below: entries are excluded only on positive evidence.
  if (entry.get_object().get(fields) != simdjson::SUCCESS) return true;
  // One pass over the entry: this runs for every member of a large selector.
  std::optional<dom::element> type;
  for (const dom::key_value_pair field : fields) {
    // A member list marks a group whatever its type says, so an unfamiliar group type is still not
    // taken for a node.
    if (field.key == "all" && field.value.is_array()) return false;
    if (field.key == "type" && !type) type = field.value;
  }
  std::string_view kind;
  if (!type || type->get_string().get(kind) != simdjson::SUCCESS) return true;
  // For example "URLTest" matches "urltest" and is a group, while a type not in the list, such as
  // "Vmess", is a node.
  return std::ranges::none_of(kNonNodeTypes, [&](std::string_view group) { return equals_ignoring_case(kind, group); });
}

// The returned names are views into the answer's parser and last as long as it does. Each call
// builds a new index over all proxies, so callers with several groups to check pay for that each
// time.
std::vector<std::string_view> concrete_members(dom::element group, dom::object proxies) {
  std::vector<std::string_view> names;
  ProxyIndex index = index_of(proxies);
  for (const SelectedNode& member : concrete_members(group, index)) names.push_back(member.name);
  return names;
}

bool ProxySelectionState::has_node(std::string_view name) const {
  return std::ranges::any_of(nodes, [&](const SelectedNode& node) { return node.name == name; });
}

std::string ProxySelectionState::to_json_text() const {
  // The entries are a share of the answer's text.
  std::size_t entries_size = 0;
  if (answer && !nodes.empty()) {
    // An answer of 1,000,000 bytes with 500 proxies averages 2,000 each, so 100 nodes reserve
    // 200,000. It is only an estimate, as the writer grows when needed; max() avoids a division by
    // zero.
    entries_size = answer->text_size() / std::max<std::size_t>(answer->proxies().size(), 1) * nodes.size();
  }
  JsonWriter json(128 + entries_size);
  json.put('{');
  json.key("mode");
  json.string(mode_name(mode));
  json.put(',');
  json.key("mainGroup");
  json.optional_string(main_group);
  json.put(',');
  json.key("selector");
  json.optional_string(selector);
  json.put(',');
  json.key("selected");
  json.optional_string(selected);
  json.put(',');
  json.key("nodes");
  json.put('[');
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i > 0) json.put(',');
    json.renamed_entry(nodes[i].entry, nodes[i].name);
  }
  json.raw("]}");
  return std::move(json).take();
}

ProxySelectionState selection_state(ProxyMode mode, const ProxyConfig& config, const ProxiesAnswer& answer) {
  // One index serves the main group search and the member list below, so nodes classified in the
  // first are not examined again in the second.
  ProxyIndex index = index_of(answer.proxies());
  std::optional<MainGroup> main = main_group_of(config, index);

  ProxySelectionState state;
  state.mode = mode;
  if (main) state.main_group = std::string(main->name);
  // The main group is reported in global mode too, but the choice is made in the core's GLOBAL
  // group.
  if (mode == ProxyMode::Global) state.selector = std::string(kGlobalGroup);
  if (mode == ProxyMode::Smart && main) state.selector = state.main_group;
  // Advanced mode has no single selector, and smart mode has none without a main group; both
  // return with no nodes.
  if (!state.selector) return state;

  const auto selector = find(index, *state.selector);
  // The selector's name is still reported when the core has no such entry, with neither a selected
  // node nor a list.
  if (!selector) return state;
  if (const auto now = string_member(*selector, "now")) state.selected = std::string(*now);
  // In smart mode a selector implies that main has a value, and its members were collected by the
  // search already.
  state.nodes = mode == ProxyMode::Smart ? std::move(main->members) : concrete_members(*selector, index);
  // Keeps the parser alive for the views held in nodes; without this copy they would dangle once
  // the caller's answer is gone.
  state.answer = answer;
  return state;
}

Status validate_selection(const ProxySelectionState& state, dom::object proxies) {
  if (state.mode != ProxyMode::Smart || state.main_group) return {};
  for (const dom::key_value_pair field : proxies) {
    // Smart mode without a main group is refused only if some concrete node exists. An answer with
    // none passes, so a direct-only configuration can still be applied.
    if (is_node(field.key, field.value)) {
      return make_error("no selector containing concrete nodes is available for smart mode");
    }
  }
  return {};
}

Result<std::vector<GroupReset>> reset_plan(const ProxyConfig& config, dom::object proxies,
                                           const std::optional<std::string>& main_group) {
  std::vector<GroupReset> plan;
  if (config.groups.empty()) return plan;
  const ProxyIndex index = index_of(proxies);
  for (const ConfigGroup& group : config.groups) {
    // The main group is left out because apply_mode() selects its node separately. An empty
    // main_group equals no name, so then no group is skipped.
    if (group.name == main_group) continue;
    const auto entry = find(index, group.name);
    // A group that the configuration lists but the core does not report cannot be reset, so it is
    // passed over.
    if (!entry) continue;
    auto step = reset_step(group, *entry);
    if (!step) return step.error();
    if (*step) plan.push_back(std::move(**step));
  }
  return plan;
}

std::optional<std::string> preferred_node(const ProxySelectionState& state, const nlohmann::json& settings,
                                          ProxyMode previous_mode) {
  const auto candidate = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
    if (name && state.has_node(*name)) return name;
    return std::nullopt;
  };
  const auto setting = [&](const char* key) -> std::optional<std::string> {
    if (!settings.is_object()) return std::nullopt;
    const auto found = settings.find(key);
    if (found == settings.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  const std::optional<std::string> current = candidate(state.selected);
  auto remembered_name = setting("homeProxy");
  // currentProxy is consulted only when homeProxy is missing or not text. A homeProxy that is no
  // longer among the nodes does not bring it in; the core's current node is tried next.
  if (!remembered_name) remembered_name = setting("currentProxy");
  const std::optional<std::string> remembered = candidate(remembered_name);

  // Choices made in advanced mode are not written to the settings, so on the way to smart mode the
  // core's current node is newer than the remembered one.
  const bool manual_choice_wins = previous_mode == ProxyMode::Advanced && state.mode == ProxyMode::Smart;
  const auto& first = manual_choice_wins ? current : remembered;
  const auto& second = manual_choice_wins ? remembered : current;
  if (first) return first;
  if (second) return second;
  // Neither name is in the list, so the first node in the group's order is taken; an empty list
  // gives nullopt and the caller selects nothing.
  if (!state.nodes.empty()) return std::string(state.nodes.front().name);
  return std::nullopt;
}

}  // namespace quorvel::proxy_mode
