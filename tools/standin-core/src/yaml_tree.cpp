/*
 * Loads YAML text with libyaml and copies the document into a tree of Node values that own their
 * data. parse() runs the library and reports syntax errors; Converter then walks the library's
 * nodes recursively, expanding aliases by converting their target again at each use. The first
 * error ends the walk and is passed up unchanged. The library's structures are freed when parse()
 * returns, so nothing in the result may point into them.
 */
#include "yaml_tree.h"

#include <yaml.h>

#include <memory>

namespace standin::yaml {
namespace {

// An alias may point back into its own anchor; the bound stops the endless expansion.
constexpr int kMaxDepth = 64;

bool is_null_text(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Expects a 1-based line; libyaml marks count from 0, so callers add 1.
std::string at_line(size_t line, std::string_view what) {
  return "yaml: line " + std::to_string(line) + ": " + std::string(what);
}

class Converter {
 public:
  explicit Converter(yaml_document_t* document) : document_(document) {}

  Result<Node> convert(yaml_node_t* source, int depth) {
    // The root has depth 0, so nodes down to depth 64 are converted and one at depth 65 is an
    // error.
    if (depth > kMaxDepth) return Error{at_line(source->start_mark.line + 1, "document nested too deeply")};
    Node node;
    node.line = source->start_mark.line + 1;
    switch (source->type) {
      case YAML_SCALAR_NODE:
        return convert_scalar(source, std::move(node));
      case YAML_SEQUENCE_NODE:
        return convert_sequence(source, std::move(node), depth);
      case YAML_MAPPING_NODE:
        return convert_mapping(source, std::move(node), depth);
      default:
        return node;
    }
  }

 private:
  static Result<Node> convert_scalar(yaml_node_t* source, Node node) {
    node.text.assign(reinterpret_cast<const char*>(source->data.scalar.value), source->data.scalar.length);
    node.plain = source->data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    // Quoting decides here: a bare null or an empty value becomes Null, while "null" in quotes
    // stays a Scalar with that text.
    node.kind = node.plain && is_null_text(node.text) ? Node::Kind::Null : Node::Kind::Scalar;
    return node;
  }

  Result<Node> convert_sequence(yaml_node_t* source, Node node, int depth) {
    node.kind = Node::Kind::Sequence;
    for (yaml_node_item_t* item = source->data.sequence.items.start; item < source->data.sequence.items.top; ++item) {
      auto child = convert(yaml_document_get_node(document_, *item), depth + 1);
      if (!child.ok()) return child.error();
      node.items.push_back(std::move(child).value());
    }
    return node;
  }

  Result<Node> convert_mapping(yaml_node_t* source, Node node, int depth) {
    node.kind = Node::Kind::Mapping;
    // Merge sources are collected first and applied after the loop, so the place of "<<" among the
    // keys doesn't matter and merged keys can't trip the duplicate check below.
    std::vector<Node> merged;
    for (yaml_node_pair_t* pair = source->data.mapping.pairs.start; pair < source->data.mapping.pairs.top; ++pair) {
      yaml_node_t* key = yaml_document_get_node(document_, pair->key);
      if (key->type != YAML_SCALAR_NODE) return Error{at_line(key->start_mark.line + 1, "mapping key is not a scalar")};
      std::string key_text(reinterpret_cast<const char*>(key->data.scalar.value), key->data.scalar.length);
      auto value = convert(yaml_document_get_node(document_, pair->value), depth + 1);
      if (!value.ok()) return value.error();

      // Only an unquoted << is a merge key; in quotes it is an ordinary key. A mapping is taken
      // whole and a list contributes its items in order. Several merge keys in one mapping are
      // allowed, as they skip the duplicate check.
      if (key_text == "<<" && key->data.scalar.style == YAML_PLAIN_SCALAR_STYLE) {
        Node& source_value = value.value();
        if (source_value.is_mapping()) {
          merged.push_back(std::move(source_value));
        } else if (source_value.is_sequence()) {
          for (Node& item : source_value.items) merged.push_back(std::move(item));
        }
        continue;
      }
      if (node.find(key_text) != nullptr) {
        return Error{at_line(key->start_mark.line + 1, "mapping key \"" + key_text + "\" already defined")};
      }
      node.entries.emplace_back(std::move(key_text), std::move(value).value());
    }
    // Keys written in the mapping itself win over merged ones, and earlier merges over later ones.
    for (Node& source_map : merged) {
      for (auto& [key, value] : source_map.entries) {
        // For a: 1 with a merged {a: 2, b: 3}, a is found and stays 1, while b is appended after
        // the mapping's own keys.
        if (node.find(key) == nullptr) node.entries.emplace_back(key, std::move(value));
      }
    }
    return node;
  }

  yaml_document_t* document_;
};

}  // namespace

// Searches linearly and returns a pointer into entries, which is invalid once entries grows or the
// node goes away; null means the key is absent.
const Node* Node::find(std::string_view key) const {
  for (const auto& [name, value] : entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

Result<Node> parse(std::string_view text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return Error{"yaml: parser initialisation failed"};
  const std::unique_ptr<yaml_parser_t, void (*)(yaml_parser_t*)> parser_guard(&parser, yaml_parser_delete);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());

  yaml_document_t document;
  if (yaml_parser_load(&parser, &document) == 0) {
    std::string problem = parser.problem != nullptr ? parser.problem : "unknown error";
    if (parser.context != nullptr) problem = std::string(parser.context) + ": " + problem;
    return Error{at_line(parser.problem_mark.line + 1, problem)};
  }
  // This guard is set up only after a successful load, as libyaml cleans up the document itself
  // when loading fails.
  const std::unique_ptr<yaml_document_t, void (*)(yaml_document_t*)> document_guard(&document, yaml_document_delete);
  yaml_node_t* root = yaml_document_get_root_node(&document);
  // Empty input has no root node and yields a Null node, not an error.
  if (root == nullptr) return Node{};
  return Converter(&document).convert(root, 0);
}

}  // namespace standin::yaml
