#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"

namespace standin::yaml {

// A loaded YAML document: aliases are expanded and merge keys ("<<") applied.
struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping };

  Kind kind = Kind::Null;
  std::string text;                                   // scalars
  bool plain = false;                                 // a scalar written without quotes
  std::vector<Node> items;                            // sequences
  std::vector<std::pair<std::string, Node>> entries;  // mappings, in file order
  size_t line = 0;                                    // 1-based

  bool is_null() const { return kind == Kind::Null; }
  bool is_scalar() const { return kind == Kind::Scalar; }
  bool is_sequence() const { return kind == Kind::Sequence; }
  bool is_mapping() const { return kind == Kind::Mapping; }
  const Node* find(std::string_view key) const;
};

Result<Node> parse(std::string_view text);

}  // namespace standin::yaml
