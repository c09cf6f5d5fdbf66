#include "util/yaml_resolver.h"

#include <algorithm>
#include <utility>

namespace quorvel::yaml {
namespace {

bool is_merge_key(const Node& key) { return key.is_scalar() && key.scalar() == "<<"; }

}  // namespace

// Walks the document in the order the reader met it, so that each alias
// finds the definition of its anchor that was current at that point.
class Resolver::Indexer {
 public:
  explicit Indexer(std::unordered_map<const Node*, Referent>& referents) : referents_(referents) {}

  // How many levels of merges `node` lends keys through when it is merged:
  // a mapping's own chain, a sequence's deepest item, an alias's referent's.
  std::size_t visit(const Node& node) {
    if (node.is_alias()) return visit_alias(node);
    if (!node.anchor().empty()) definitions_[node.anchor()] = Definition{&node, 0, true};
    std::size_t depth = 0;
    for (const Node& item : node.items()) depth = std::max(depth, visit(item));
    for (const Entry& entry : node.entries()) {
      visit(entry.key);
      const std::size_t merged = visit(entry.value);
      if (is_merge_key(entry.key)) depth = merged + 1;
    }
    if (depth > kMaxMergeDepth) too_deep_ = true;
    if (!node.anchor().empty()) {
      // A definition of the same anchor inside this node came later and stays current.
      Definition& current = definitions_[node.anchor()];
      if (current.node == &node) current = Definition{&node, depth, false};
    }
    return depth;
  }

  bool too_deep() const { return too_deep_; }

 private:
  struct Definition {
    const Node* node;
    std::size_t merge_depth;
    bool open;  // the alias lies inside it
  };

  std::size_t visit_alias(const Node& alias) {
    const auto found = definitions_.find(alias.alias_name());
    // The reader refuses an undefined alias; an edited document could still hold one.
    if (found == definitions_.end()) return 0;
    const Definition& definition = found->second;
    referents_.emplace(&alias, Referent{definition.node, definition.open});
    return definition.open ? 0 : definition.merge_depth;
  }

  std::unordered_map<const Node*, Referent>& referents_;
  std::unordered_map<std::string, Definition> definitions_;
  bool too_deep_ = false;
};

Result<Resolver> Resolver::create(const Document& document) {
  Resolver resolver;
  Indexer indexer(resolver.referents_);
  indexer.visit(document.root());
  if (indexer.too_deep()) {
    return make_error("yaml merges nest deeper than " + std::to_string(kMaxMergeDepth) + " levels");
  }
  return resolver;
}

const Resolver::Referent* Resolver::referent(const Node& alias) const {
  const auto found = referents_.find(&alias);
  return found != referents_.end() ? &found->second : nullptr;
}

const Node* Resolver::follow(const Node* node) const {
  if (node == nullptr || !node->is_alias()) return node;
  const Referent* target = referent(*node);
  return target != nullptr ? target->node : nullptr;
}

const Node* Resolver::merged(const Node* node) const {
  if (node == nullptr || !node->is_alias()) return node;
  const Referent* target = referent(*node);
  return target != nullptr && !target->encloses_alias ? target->node : nullptr;
}

const Node* Resolver::get(const Node& mapping, std::string_view key) {
  if (!mapping.is_mapping()) return nullptr;
  auto by_key = found_.find(key);
  if (by_key == found_.end()) by_key = found_.emplace(std::string(key), Found()).first;
  Found& found = by_key->second;
  if (const auto known = found.find(&mapping); known != found.end()) return known->second;
  const Node* value = lookup(mapping, key);
  found.emplace(&mapping, value);
  return value;
}

const Node* Resolver::lookup(const Node& mapping, std::string_view key) {
  if (const Node* own = mapping.get(key)) return follow(own);
  const Node* merge = merged(mapping.get("<<"));
  if (merge == nullptr) return nullptr;
  if (merge->is_mapping()) return get(*merge, key);
  for (const Node& item : merge->items()) {
    const Node* source = merged(&item);
    if (source == nullptr) continue;
    if (const Node* value = get(*source, key)) return value;
  }
  return nullptr;
}

}  // namespace quorvel::yaml
