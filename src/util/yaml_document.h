#pragma once

// A YAML document tree that survives a rewrite: key order, scalar styles,
// tags, anchors and aliases are kept, so a value never changes its type
// between reading and writing a file.
//
// Not kept: comments, directives, explicit document markers.
// Aliases are never expanded; `Document::resolve` finds what one refers to,
// `Resolver` (yaml_resolver.h) follows many and reads merge keys.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/result.h"

namespace quorvel::yaml {

enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };
enum class CollectionStyle : std::uint8_t { Block, Flow };

// What a scalar means under the YAML 1.2 core schema; a core tag
// (`!!str`, `!!int`, ...) decides, any other tag is looked through.
enum class ScalarType : std::uint8_t { Null, Bool, Int, Float, String };

struct Entry;

class Node {
 public:
  enum class Kind : std::uint8_t { Scalar, Sequence, Mapping, Alias };

  // An empty plain scalar, which reads as null.
  Node() = default;

  // Text is taken as UTF-8; invalid bytes become U+FFFD, as YAML holds
  // Unicode only.
  //
  // A string that reads back as a string under YAML 1.1 and 1.2 alike:
  // quoted when either could take it for another type, plain otherwise.
  static Node string(std::string_view value);
  // A scalar in `style`, written so where that style can carry the value in
  // its place (quoted otherwise). A plain one is typed by its text: "0123"
  // reads as a number.
  static Node scalar(std::string_view value, ScalarStyle style);
  static Node integer(std::int64_t value);
  static Node boolean(bool value);
  static Node mapping(CollectionStyle style = CollectionStyle::Block);
  static Node sequence(CollectionStyle style = CollectionStyle::Block);

  Kind kind() const { return kind_; }
  bool is_scalar() const { return kind_ == Kind::Scalar; }
  bool is_sequence() const { return kind_ == Kind::Sequence; }
  bool is_mapping() const { return kind_ == Kind::Mapping; }
  bool is_alias() const { return kind_ == Kind::Alias; }
  bool is_null() const { return is_scalar() && scalar_type() == ScalarType::Null; }

  // Full form as resolved by the reader ("tag:yaml.org,2002:str", "!custom");
  // empty when the node carries none.
  const std::string& tag() const { return properties_ ? properties_->tag : kNoText; }
  // Empty when the node defines none.
  const std::string& anchor() const { return properties_ ? properties_->anchor : kNoText; }

  // Scalars. The value is without its tag (empty for other kinds); the
  // type means nothing for other kinds.
  const std::string& scalar() const { return is_scalar() ? text() : kNoText; }
  ScalarStyle scalar_style() const { return scalar_style_; }
  ScalarType scalar_type() const;
  // Set only for a scalar of that type whose value fits.
  std::optional<std::int64_t> as_int() const;
  std::optional<bool> as_bool() const;

  // Aliases: the anchor name referred to (empty for other kinds).
  const std::string& alias_name() const;

  CollectionStyle collection_style() const { return collection_style_; }
  // Entries of a mapping or items of a sequence; 0 for scalars and aliases.
  std::size_t size() const;

  // Sequences (empty for other kinds).
  std::span<const Node> items() const;
  std::span<Node> items();
  // Precondition: this is a sequence.
  Node& push_back(Node item);

  // Mappings (empty for other kinds). Lookups are linear scans: real
  // mappings are small, large collections are sequences.
  std::span<const Entry> entries() const;
  std::span<Entry> entries();
  // The value of the first scalar key equal to `key`; nullptr when absent or
  // when this is not a mapping.
  const Node* get(std::string_view key) const;
  Node* get(std::string_view key);
  // Replaces the value of an existing key in place (the key keeps its
  // position) or appends the key. Aliases further down this mapping that
  // used an anchor of the replaced value are given a copy of that node.
  // Precondition: this is a mapping.
  Node& set(std::string_view key, Node value);
  // Whether the key was there; aliases are kept valid as with `set`.
  bool remove(std::string_view key);

 private:
  friend class Builder;

  // Few nodes carry a tag or an anchor, so these live outside the node.
  // Never changed once read, hence shared between copies.
  struct Properties {
    std::string tag;
    std::string anchor;
  };

  static inline const std::string kNoText;
  // Precondition: this is a scalar or an alias.
  const std::string& text() const { return *std::get_if<std::string>(&content_); }

  // Kept small: documents hold hundreds of thousands of nodes.
  std::shared_ptr<const Properties> properties_;
  // The scalar value or alias name, the items of a sequence or the entries
  // of a mapping.
  std::variant<std::string, std::vector<Node>, std::vector<Entry>> content_;
  Kind kind_ = Kind::Scalar;
  ScalarStyle scalar_style_ = ScalarStyle::Plain;
  CollectionStyle collection_style_ = CollectionStyle::Block;
};

struct Entry {
  Node key;
  Node value;
};

class Document {
 public:
  // An empty document: the root is a null scalar.
  Document() = default;
  explicit Document(Node root) : root_(std::move(root)) {}

  const Node& root() const { return root_; }
  Node& root() { return root_; }

  // The node an alias of this document refers to: the last node before it
  // that defines its anchor. nullptr when `alias` is not an alias here or
  // nothing before it defines the anchor.
  const Node* resolve(const Node& alias) const;

 private:
  Node root_;
};

// Bounds that keep a hostile file from exhausting memory or time. Aliases
// are never expanded, so the tree grows with the text and not with what
// the aliases stand for (a "billion laughs" file stays small): only their
// number is capped.
struct Limits {
  std::size_t max_bytes = 32 * 1024 * 1024;
  std::size_t max_depth = 64;  // nested collections
  std::size_t max_aliases = 10'000;
};

// Reads one document. A text without any document gives a null root; a
// stream of several documents is refused, since writing it back would drop
// all but the first. Repeated keys in a mapping are refused: a patch could
// not tell which one it replaces.
Result<Document> parse(std::string_view text);
Result<Document> parse(std::string_view text, const Limits& limits);

// UTF-8 YAML with text written as is (only control characters and line
// breaks inside quotes are escaped), block collections in block style
// (empty ones as {} or []) and flow ones in flow style, each scalar in its
// own style where that style can carry its value in its place (otherwise
// quoted).
std::string dump(const Document& document);

}  // namespace quorvel::yaml
