// Builds the document tree from libyaml's event stream. The event level is
// used because libyaml's own document loader turns aliases into shared
// references and forgets which node was an alias.

#include <yaml.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <unordered_set>

#include "util/yaml_document.h"

namespace quorvel::yaml {
namespace {

std::string position(const yaml_mark_t& mark) {
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

// Only exact multiples are shortened: 2097152 gives "2 MiB", while 1500000 stays "1500000 bytes".
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A null pointer becomes an empty string, so a node that has a tag but no anchor stores the anchor
// as "".
std::string text_of(const yaml_char_t* text) {
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

ScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
  }
}

// Owns the libyaml parser state, hence no copies. libyaml keeps a pointer to the input rather than
// copying it, so the text must outlive this object.
class Parser {
 public:
  explicit Parser(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // False with `error()` set when the text is not valid YAML.
  bool next(yaml_event_t& event) { return yaml_parser_parse(&parser_, &event) != 0; }

  Error error() const {
    if (parser_.error == YAML_MEMORY_ERROR) return make_error("invalid yaml: out of memory");
    std::string text = "invalid yaml: ";
    text += parser_.problem != nullptr ? parser_.problem : "unknown problem";
    // Reader errors, such as bad encoding, arise before there are tokens to mark, so libyaml gives
    // an offset for them instead of a line and column.
    if (parser_.error == YAML_READER_ERROR) {
      text += " at offset " + std::to_string(parser_.problem_offset);
    } else {
      text += " at " + position(parser_.problem_mark);
    }
    if (parser_.context != nullptr) {
      text += std::string(" (") + parser_.context + " at " + position(parser_.context_mark) + ")";
    }
    return make_error(std::move(text));
  }

 private:
  yaml_parser_t parser_;
};

// Holds one event and frees it on destruction. Starting zeroed makes that harmless even if nothing
// was filled in. Use a new object for each event, since filling one twice would leak the first
// event's strings.
class Event {
 public:
  Event() = default;
  ~Event() { yaml_event_delete(&event_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  yaml_event_t& get() { return event_; }

 private:
  yaml_event_t event_{};
};

}  // namespace

// Assembles the tree from events given in stream order. Collections still being read sit on
// `open_`, and their finished children on `children_`. After a failed add() the state is
// incomplete and the builder has to be dropped.
class Builder {
 public:
  explicit Builder(const Limits& limits) : limits_(limits) {}

  Status add(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_SCALAR_EVENT: return add_scalar(event);
      case YAML_ALIAS_EVENT: return add_alias(event);
      case YAML_SEQUENCE_START_EVENT: {
        Node node = Node::sequence(event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                       ? CollectionStyle::Flow
                                       : CollectionStyle::Block);
        return open(std::move(node), event, event.data.sequence_start.anchor, event.data.sequence_start.tag);
      }
      case YAML_MAPPING_START_EVENT: {
        Node node = Node::mapping(event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                                      ? CollectionStyle::Flow
                                      : CollectionStyle::Block);
        return open(std::move(node), event, event.data.mapping_start.anchor, event.data.mapping_start.tag);
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return close();
      default: return {};
    }
  }

  // Moves the root out, so call it once, after the last event. If no node was ever added, the root
  // is still a default-constructed Node.
  Document finish() { return Document(std::move(root_)); }

 private:
  struct Open {
    Node node;
    yaml_mark_t start;
    std::size_t first_child;  // this collection's share of `children_`
    std::size_t first_key;    // this mapping's share of `keys_`
  };

  // A scalar key of an open mapping, kept for the repeated-key check.
  struct Key {
    std::size_t entry;
    yaml_mark_t mark;
  };

  Status add_scalar(const yaml_event_t& event) {
    const auto& scalar = event.data.scalar;
    // Passing true lets next_node() record the scalar for the repeated-key check if it lands in a
    // key position.
    Node& node = next_node(event.start_mark, true);
    // Relies on a fresh Node holding a string as its content; std::get would throw otherwise. The
    // explicit length keeps NUL characters inside the value.
    std::get<std::string>(node.content_).assign(reinterpret_cast<const char*>(scalar.value), scalar.length);
    node.scalar_style_ = style_of(scalar.style);
    node.properties_ = properties(scalar.tag, scalar.anchor);
    return {};
  }

  Status add_alias(const yaml_event_t& event) {
    // Counts before comparing: with a limit of 3, the third alias passes and the fourth is
    // refused.
    if (++aliases_ > limits_.max_aliases) {
      return make_error("yaml document has more than " + std::to_string(limits_.max_aliases) + " aliases at " +
                        position(event.start_mark));
    }
    std::string name = text_of(event.data.alias.anchor);
    // Anchors are registered when their node starts, so an alias inside the very collection it
    // names is accepted, but one ahead of its anchor is not.
    if (!anchors_.contains(name)) {
      return make_error("invalid yaml: undefined alias \"" + name + "\" at " + position(event.start_mark));
    }
    Node& node = next_node(event.start_mark, false);
    node.kind_ = Node::Kind::Alias;
    node.content_ = std::move(name);
    return {};
  }

  Status open(Node node, const yaml_event_t& event, const yaml_char_t* anchor, const yaml_char_t* tag) {
    // Checked before the push, so a limit of 2 allows two collections open at once and refuses a
    // third. Scalars do not count.
    if (open_.size() >= limits_.max_depth) {
      return make_error("yaml document nests deeper than " + std::to_string(limits_.max_depth) + " levels at " +
                        position(event.start_mark));
    }
    node.properties_ = properties(tag, anchor);
    // The current stack sizes mark where this collection's own children and keys will begin.
    open_.push_back(Open{std::move(node), event.start_mark, children_.size(), keys_.size()});
    return {};
  }

  // Children wait in one shared stack until their collection ends, so
  // each collection's vector is allocated once at its final size.
  Status close() {
    Open& done = open_.back();
    const auto first = children_.begin() + static_cast<std::ptrdiff_t>(done.first_child);
    if (auto* entries = std::get_if<std::vector<Entry>>(&done.node.content_)) {
      entries->reserve(static_cast<std::size_t>(children_.end() - first) / 2);
      // Keys and values alternate on the stack, so six children become three entries.
      for (auto key = first; key != children_.end(); key += 2) {
        entries->push_back(Entry{std::move(*key), std::move(*std::next(key))});
      }
    } else {
      std::get<std::vector<Node>>(done.node.content_).assign(std::make_move_iterator(first),
                                                             std::make_move_iterator(children_.end()));
    }
    // Drops the moved-from nodes. This must precede next_node() below, which works out the
    // position in the parent from the size of `children_`.
    children_.erase(first, children_.end());
    // Needs the entries filled in above, since the keys are compared by the text stored there.
    if (done.node.is_mapping()) {
      if (Status unique = check_unique_keys(done); !unique) return unique;
    }
    // Node and mark are taken out first because pop_back() destroys `done`. Only after the pop is
    // the parent on top, where next_node() looks for it.
    Node node = std::move(done.node);
    const yaml_mark_t start = done.start;
    open_.pop_back();
    next_node(start, false) = std::move(node);
    return {};
  }

  std::shared_ptr<const Node::Properties> properties(const yaml_char_t* tag, const yaml_char_t* anchor) {
    if (tag == nullptr && anchor == nullptr) return nullptr;
    if (anchor != nullptr) anchors_.insert(text_of(anchor));
    return std::make_shared<const Node::Properties>(Node::Properties{text_of(tag), text_of(anchor)});
  }

  // Where the node that starts at `mark` goes: the root or the next child
  // of the innermost open collection.
  Node& next_node(const yaml_mark_t& mark, bool scalar) {
    if (open_.empty()) return root_;
    const Open& parent = open_.back();
    // Nested collections have already removed their own children, so this counts direct ones. With
    // first_child 5 and seven nodes stacked, index is 2: even, hence the key of entry 1.
    const std::size_t index = children_.size() - parent.first_child;
    if (scalar && parent.node.is_mapping() && index % 2 == 0) keys_.push_back(Key{index / 2, mark});
    return children_.emplace_back();
  }

  // Sorting the keys keeps this linear-logarithmic for huge mappings.
  Status check_unique_keys(const Open& mapping) {
    const auto first = keys_.begin() + static_cast<std::ptrdiff_t>(mapping.first_key);
    const auto entries = mapping.node.entries();
    const auto text = [&](const Key& key) -> const std::string& { return entries[key.entry].key.text(); };
    // Ties are ordered by entry, so the second of two equal neighbours is the later one in the
    // document. Keys a, b, a sort as a(0), a(2), b(1), and the error points at entry 2.
    std::sort(first, keys_.end(), [&](const Key& a, const Key& b) {
      const int order = text(a).compare(text(b));
      return order != 0 ? order < 0 : a.entry < b.entry;
    });
    const auto repeated = std::adjacent_find(first, keys_.end(), [&](const Key& a, const Key& b) {
      return text(a) == text(b);
    });
    Status result;
    if (repeated != keys_.end()) {
      const Key& later = *std::next(repeated);
      result = make_error("invalid yaml: duplicate key \"" + text(later) + "\" at " + position(later.mark));
    }
    // Inner mappings clear their keys here too, so the tail from first_key belongs to one mapping.
    // The message is built before this, as `later` refers into `keys_`.
    keys_.erase(first, keys_.end());
    return result;
  }

  // Held by reference, so the limits must outlive the builder.
  const Limits& limits_;
  std::vector<Open> open_;
  std::vector<Node> children_;
  std::vector<Key> keys_;
  std::unordered_set<std::string> anchors_;
  std::size_t aliases_ = 0;
  Node root_;
};

// The temporary Limits lives until the inner call returns, which covers the builder's reference to
// it.
Result<Document> parse(std::string_view text) { return parse(text, Limits{}); }

Result<Document> parse(std::string_view text, const Limits& limits) {
  // Checked before libyaml sees any input; a text of exactly max_bytes passes.
  if (text.size() > limits.max_bytes) {
    return make_error("yaml document is larger than " + size_text(limits.max_bytes));
  }
  Parser parser(text);
  Builder builder(limits);
  bool seen_document = false;
  for (;;) {
    Event event;
    if (!parser.next(event.get())) return parser.error();
    const yaml_event_t& e = event.get();
    if (e.type == YAML_STREAM_END_EVENT) return builder.finish();
    if (e.type == YAML_DOCUMENT_START_EVENT) {
      // A second document would overwrite the root, as next_node() returns `root_` whenever
      // nothing is open.
      if (seen_document) {
        return make_error("yaml text holds more than one document (the second starts at " + position(e.start_mark) +
                          ")");
      }
      seen_document = true;
    }
    if (Status added = builder.add(e); !added) return added.error();
  }
}

}  // namespace quorvel::yaml
