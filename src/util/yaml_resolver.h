#pragma once

// Reads a document the way a YAML 1.1 loader such as the core's does: an
// alias stands for the node that defines its anchor, and a mapping's merge
// key ("<<: *base", "<<: [*a, *b]") lends it the keys of the mappings named.
//
// Merges are never expanded. Each lookup is remembered per mapping and key,
// so however the merges share mappings (each level merging the one below
// twice doubles the paths), reading a key costs time linear in the document.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.h"
#include "util/yaml_document.h"

namespace quorvel::yaml {

class Resolver {
 public:
  // A mapping may take keys through this many levels of merges.
  static constexpr std::size_t kMaxMergeDepth = 64;

  // One pass over `document`, which must outlive the resolver and stay
  // unchanged while it is used. Deeper merges are refused with
  // "yaml merges nest deeper than 64 levels".
  static Result<Resolver> create(const Document& document);

  // The node an alias refers to (the last definition of its anchor before
  // it); any other node itself. nullptr for nullptr.
  const Node* follow(const Node* node) const;

  // The value under `key` in `mapping`, aliases followed: a key written in
  // the mapping wins, then each merged mapping in order with its own merges.
  // A merge of a mapping that encloses the merge lends nothing. nullptr when
  // absent or when `mapping` is not a mapping.
  const Node* get(const Node& mapping, std::string_view key);

 private:
  class Indexer;

  struct Referent {
    const Node* node;
    bool encloses_alias;
  };
  // Answers of `get` for one key, by mapping.
  using Found = std::unordered_map<const Node*, const Node*>;

  Resolver() = default;

  const Referent* referent(const Node& alias) const;
  // What a merge value or one of its items stands for: nothing for an alias
  // of a mapping that encloses it.
  const Node* merged(const Node* node) const;
  const Node* lookup(const Node& mapping, std::string_view key);

  std::unordered_map<const Node*, Referent> referents_;
  std::map<std::string, Found, std::less<>> found_;
};

}  // namespace quorvel::yaml
