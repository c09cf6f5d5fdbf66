/*
 * Builds, reads and edits the node tree of a YAML document. Each node keeps its payload in one
 * variant whose alternative must match its kind; the accessors give empty results for other kinds.
 * Aliases stay as names, and a name means the last anchor defined before it in document order,
 * parent before children and key before value. set and remove therefore repair later aliases after
 * an edit, and Document::resolve walks the tree in that same order.
 */
#include "util/yaml_document.h"

#include <cassert>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <unordered_map>
#include <utility>

#include "util/utf8.h"
#include "util/yaml_scalar.h"

namespace quorvel::yaml {
namespace {

// An absent, foreign or unknown tag gives no answer, and scalar_type then goes by style and text.
std::optional<ScalarType> core_tag_type(std::string_view tag) {
  if (tag == "!") return ScalarType::String;  // "!" asks for no resolution: a string
  if (!tag.starts_with(kCoreTagPrefix)) return std::nullopt;
  const std::string_view name = tag.substr(kCoreTagPrefix.size());
  if (name == "str") return ScalarType::String;
  if (name == "int") return ScalarType::Int;
  if (name == "float") return ScalarType::Float;
  if (name == "bool") return ScalarType::Bool;
  if (name == "null") return ScalarType::Null;
  return std::nullopt;
}

// Nodes defining an anchor inside `node`, the last definition of each name.
using Anchors = std::unordered_map<std::string, const Node*>;

void collect_anchors(const Node& node, Anchors& anchors) {
  // Overwriting leaves the last definition, the one later aliases mean. The map points into the
  // tree, so the nodes must outlive it.
  if (!node.anchor().empty()) anchors[node.anchor()] = &node;
  for (const Node& item : node.items()) collect_anchors(item, anchors);
  for (const Entry& entry : node.entries()) {
    collect_anchors(entry.key, anchors);
    collect_anchors(entry.value, anchors);
  }
}

// Walks `node` in document order. The first alias of a removed anchor
// becomes a copy of the removed node, which defines the anchor again for
// the aliases after it; a redefinition ends the need as well.
void adopt_orphans(Node& node, Anchors& orphans) {
  if (orphans.empty()) return;
  if (node.is_alias()) {
    const auto found = orphans.find(node.alias_name());
    if (found == orphans.end()) return;
    // After &a 1 is removed, the first later *a becomes &a 1 and the next *a stays an alias to it.
    node = *found->second;
  }
  // Erased before the children are walked, so a copied node that holds an alias to its own anchor
  // is not copied into itself without end.
  if (!node.anchor().empty()) orphans.erase(node.anchor());
  for (Node& item : node.items()) adopt_orphans(item, orphans);
  for (Entry& entry : node.entries()) {
    adopt_orphans(entry.key, orphans);
    adopt_orphans(entry.value, orphans);
  }
}

// Aliases in `later` must not outlive the anchors of nodes taken out before them.
void keep_aliases_valid(std::initializer_list<const Node*> removed, std::span<Entry> later) {
  // This matters even when an earlier node defines the same name: without the copy, the alias
  // would silently switch to that older value.
  Anchors orphans;
  for (const Node* node : removed) collect_anchors(*node, orphans);
  for (Entry& entry : later) {
    adopt_orphans(entry.key, orphans);
    adopt_orphans(entry.value, orphans);
  }
}

// Visits nodes in document order until `alias` is met, keeping the latest
// definition of its anchor.
bool find_definition(const Node& node, const Node& alias, const Node*& definition) {
  // Compared by address, so a copy of the alias is not found.
  if (&node == &alias) return true;
  if (node.anchor() == alias.alias_name()) definition = &node;
  for (const Node& item : node.items()) {
    if (find_definition(item, alias, definition)) return true;
  }
  for (const Entry& entry : node.entries()) {
    if (find_definition(entry.key, alias, definition) || find_definition(entry.value, alias, definition)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Node Node::string(std::string_view value) {
  Node node = scalar(value, ScalarStyle::Plain);
  // Tested on the stored text, after invalid bytes were replaced, since that is the text the node
  // keeps.
  if (may_read_as_non_string(node.text())) node.scalar_style_ = ScalarStyle::DoubleQuoted;
  return node;
}

Node Node::scalar(std::string_view value, ScalarStyle style) {
  Node node;
  node.content_ = utf8::lossy(value);
  node.scalar_style_ = style;
  return node;
}

Node Node::integer(std::int64_t value) {
  Node node;
  node.content_ = std::to_string(value);
  return node;
}

Node Node::boolean(bool value) {
  Node node;
  node.content_ = value ? "true" : "false";
  return node;
}

Node Node::mapping(CollectionStyle style) {
  Node node;
  node.kind_ = Kind::Mapping;
  node.collection_style_ = style;
  // Without this the variant would still hold a string, and std::get in set would throw.
  node.content_.emplace<std::vector<Entry>>();
  return node;
}

Node Node::sequence(CollectionStyle style) {
  Node node;
  node.kind_ = Kind::Sequence;
  node.collection_style_ = style;
  node.content_.emplace<std::vector<Node>>();
  return node;
}

const std::string& Node::alias_name() const { return is_alias() ? text() : kNoText; }

ScalarType Node::scalar_type() const {
  // A plain 12 is an Int and a quoted "12" a String; a core tag is tested first and overrides
  // both.
  if (const auto by_tag = core_tag_type(tag())) return *by_tag;
  return scalar_style_ == ScalarStyle::Plain ? core_schema_type(scalar()) : ScalarType::String;
}

std::optional<std::int64_t> Node::as_int() const {
  if (!is_scalar() || scalar_type() != ScalarType::Int) return std::nullopt;
  std::string_view digits = text();
  const bool negative = digits.starts_with('-');
  // from_chars accepts no plus sign, and no minus for an unsigned type.
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  // 0x1F is read as 1F in base 16, giving 31; 0123 has no such prefix and stays decimal, giving
  // 123.
  int base = 10;
  if (digits.starts_with("0x")) {
    base = 16;
  } else if (digits.starts_with("0o")) {
    base = 8;
  }
  if (base != 10) digits.remove_prefix(2);
  // Parsed unsigned so that the most negative value still fits.
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // Empty text, trailing characters and values beyond 64 bits all end here.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Negative values reach one further: 9223372036854775808 passes only with a minus, and 0 -
  // magnitude then wraps to the bit pattern of the minimum.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<bool> Node::as_bool() const {
  if (!is_scalar() || scalar_type() != ScalarType::Bool) return std::nullopt;
  const std::string& value = text();
  if (value == "true" || value == "True" || value == "TRUE") return true;
  if (value == "false" || value == "False" || value == "FALSE") return false;
  // Reached when a bool tag sits on other text, such as yes.
  return std::nullopt;
}

std::size_t Node::size() const { return is_mapping() ? entries().size() : items().size(); }

std::span<const Node> Node::items() const {
  const auto* items = std::get_if<std::vector<Node>>(&content_);
  return items != nullptr ? std::span<const Node>(*items) : std::span<const Node>();
}

std::span<Node> Node::items() {
  auto* items = std::get_if<std::vector<Node>>(&content_);
  return items != nullptr ? std::span<Node>(*items) : std::span<Node>();
}

Node& Node::push_back(Node item) {
  assert(is_sequence());
  // Growth may move the items, which invalidates earlier references and spans into them.
  return std::get<std::vector<Node>>(content_).emplace_back(std::move(item));
}

std::span<const Entry> Node::entries() const {
  const auto* entries = std::get_if<std::vector<Entry>>(&content_);
  return entries != nullptr ? std::span<const Entry>(*entries) : std::span<const Entry>();
}

std::span<Entry> Node::entries() {
  auto* entries = std::get_if<std::vector<Entry>>(&content_);
  return entries != nullptr ? std::span<Entry>(*entries) : std::span<Entry>();
}

const Node* Node::get(std::string_view key) const {
  for (const Entry& entry : entries()) {
    // Tag and style are not compared, so a key 1 and a key "1" both match.
    if (entry.key.is_scalar() && entry.key.text() == key) return &entry.value;
  }
  return nullptr;
}

Node* Node::get(std::string_view key) { return const_cast<Node*>(std::as_const(*this).get(key)); }

Node& Node::set(std::string_view key, Node value) {
  assert(is_mapping());
  auto& entries = std::get<std::vector<Entry>>(content_);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (!entry.key.is_scalar() || entry.key.text() != key) continue;
    // The old value must stay alive through the next call, which keeps pointers into it while
    // copying.
    const Node replaced = std::exchange(entry.value, std::move(value));
    keep_aliases_valid({&replaced}, std::span(entries).subspan(i + 1));
    return entries[i].value;
  }
  // A new key goes last, so no entry follows whose aliases could need repair.
  return entries.emplace_back(Entry{Node::string(key), std::move(value)}).value;
}

bool Node::remove(std::string_view key) {
  auto* entries = std::get_if<std::vector<Entry>>(&content_);
  if (entries == nullptr) return false;
  for (auto it = entries->begin(); it != entries->end(); ++it) {
    if (!it->key.is_scalar() || it->key.text() != key) continue;
    // Moved out first, because erase destroys the slot; next is then the entry that followed it.
    const Entry removed = std::move(*it);
    const auto next = entries->erase(it);
    keep_aliases_valid({&removed.key, &removed.value}, std::span<Entry>(next, entries->end()));
    return true;
  }
  return false;
}

const Node* Document::resolve(const Node& alias) const {
  if (!alias.is_alias()) return nullptr;
  const Node* definition = nullptr;
  // The walk may have noted a definition without ever meeting the alias; that one is dropped.
  return find_definition(root_, alias, definition) ? definition : nullptr;
}

}  // namespace quorvel::yaml
