// Writes the document tree as YAML text. This is our own writer because
// libyaml's emitter escapes every character beyond U+FFFF (so "🇭🇰" would
// become "\U0001F1ED\U0001F1F0") and turns an empty plain scalar inside a
// flow collection into '' (null becoming a string).
//
// A scalar keeps its style wherever that style can carry its value in its
// place; otherwise it is quoted. That never changes its type: only plain
// scalars are typed by their text, and typed texts fit a plain scalar in
// any place (all but a YAML 1.1 timestamp with a tab before its time,
// which some readers cannot read unquoted anyway).

#include <algorithm>
#include <array>

#include "util/yaml_document.h"
#include "util/yaml_scalar.h"

namespace quorvel::yaml {
namespace {

// Readers accept implicit keys of up to 1024 characters, properties and
// all; longer keys are written explicitly after "?".
constexpr std::size_t kMaxImplicitKey = 1000;

// Where a node is written: flow collections allow fewer plain scalars,
// keys and flow nodes cannot be left empty or use block scalars.
struct Place {
  bool flow = false;
  bool key = false;
};

struct CodePoint {
  char32_t value;
  std::size_t length;
};

// Scalars are valid UTF-8 (checked by the reader, made so by Node::string).
CodePoint decode(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (at + length > s.size()) return {0xFFFD, 1};
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3Fu);
  return {value, length};
}

template <class Visit>
bool all_code_points(std::string_view s, Visit visit) {
  for (std::size_t at = 0; at < s.size();) {
    const CodePoint c = decode(s, at);
    if (!visit(c.value, at)) return false;
    at += c.length;
  }
  return true;
}

// Characters that stand for themselves inside a one-line scalar for every
// reader: no controls, no line breaks of either YAML version, no BOM.
bool is_inline(char32_t c) {
  if (c < 0x80) return c == '\t' || (c >= 0x20 && c != 0x7F);
  if (c < 0xA0 || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }
constexpr bool is_flow_indicator(char32_t c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

// ASCII characters a plain scalar takes anywhere without a look at their
// neighbours (flow collections take fewer), and those it cannot start with.
struct PlainAscii {
  std::array<bool, 0x80> block{};
  std::array<bool, 0x80> flow{};
  std::array<bool, 0x80> indicator{};

  constexpr PlainAscii() {
    for (char c = 0x20; c < 0x7F; ++c) {
      const auto at = static_cast<std::size_t>(c);
      block[at] = c != ':' && c != '#';
      flow[at] = block[at] && !is_flow_indicator(static_cast<unsigned char>(c)) && c != '?';
    }
    for (const char c : std::string_view(",[]{}#&*!|>'\"%@`")) indicator[static_cast<std::size_t>(c)] = true;
  }
};
constexpr PlainAscii kPlainAscii;

bool fits_plain(std::string_view v, bool flow) {
  if (v.empty() || v.front() == ' ' || v.back() == ' ') return false;
  const auto first = static_cast<unsigned char>(v.front());
  if (first < 0x80 && kPlainAscii.indicator[first]) return false;
  if (v.starts_with("---") || v.starts_with("...")) return false;
  const bool text_follows = v.size() > 1 && !is_blank(v[1]);
  if (first == '-' && !text_follows) return false;
  if ((first == '?' || first == ':') && (flow || !text_follows)) return false;
  const std::array<bool, 0x80>& plain = flow ? kPlainAscii.flow : kPlainAscii.block;
  for (std::size_t at = 0; at < v.size();) {
    const auto byte = static_cast<unsigned char>(v[at]);
    if (byte < 0x80 && plain[byte]) {
      ++at;
      continue;
    }
    const CodePoint c = decode(v, at);
    // Some readers stop a plain scalar at a tab.
    if (c.value == '\t' || !is_inline(c.value)) return false;
    // Some readers end a plain scalar at "?" inside flow collections.
    if (flow && (is_flow_indicator(c.value) || c.value == '?')) return false;
    if (c.value == ':') {
      const bool ends_here = at + 1 == v.size() || is_blank(v[at + 1]);
      if (ends_here || (flow && is_flow_indicator(static_cast<unsigned char>(v[at + 1])))) return false;
    }
    if (c.value == '#' && at > 0 && is_blank(v[at - 1])) return false;
    at += c.length;
  }
  return true;
}

bool fits_single_quoted(std::string_view v) {
  return all_code_points(v, [](char32_t c, std::size_t) { return is_inline(c); });
}

bool fits_block(std::string_view v) {
  if (!all_code_points(v, [](char32_t c, std::size_t) { return c == '\n' || is_inline(c); })) return false;
  // Readers disagree on lines of nothing but blanks inside block scalars.
  for (std::size_t start = 0; start <= v.size();) {
    const std::size_t end = std::min(v.find('\n', start), v.size());
    const std::string_view line = v.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return false;
    start = end + 1;
  }
  return true;
}

ScalarStyle style_in(const Node& node, Place place) {
  const std::string& value = node.scalar();
  switch (node.scalar_style()) {
    case ScalarStyle::Plain:
      if (fits_plain(value, place.flow)) return ScalarStyle::Plain;
      break;
    case ScalarStyle::SingleQuoted:
      break;
    case ScalarStyle::DoubleQuoted:
      return ScalarStyle::DoubleQuoted;
    case ScalarStyle::Literal:
    case ScalarStyle::Folded:
      if (!place.flow && !place.key && fits_block(value)) return node.scalar_style();
      return ScalarStyle::DoubleQuoted;
  }
  return fits_single_quoted(value) ? ScalarStyle::SingleQuoted : ScalarStyle::DoubleQuoted;
}

bool is_block_collection(const Node& node) {
  return (node.is_mapping() || node.is_sequence()) && node.collection_style() == CollectionStyle::Block &&
         node.size() > 0;
}

bool has_properties(const Node& node) { return !node.anchor().empty() || !node.tag().empty(); }

bool is_tag_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("-_;/?:@&=+$.~*'()").find(c) != std::string_view::npos;
}

bool is_tag_suffix(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tag_char); }

// Lines of a block scalar's content as written, before folding.
std::vector<std::string_view> block_lines(std::string_view value) {
  std::vector<std::string_view> lines;
  if (value.empty()) return lines;
  // The final line break belongs to the chomping indicator.
  if (value.back() == '\n') value.remove_suffix(1);
  for (std::size_t start = 0;;) {
    const std::size_t end = value.find('\n', start);
    lines.push_back(value.substr(start, end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Text that a folded scalar joins to its neighbours with a space.
bool is_foldable(std::string_view line) { return !line.empty() && !is_blank(line.front()); }

class Writer {
 public:
  std::string take() { return std::move(out_); }

  void document(const Node& root) {
    if (!is_block_collection(root)) {
      out_ += "---";
      after_indicator(root, 0);
      return;
    }
    if (has_properties(root)) {
      out_ += "--- ";
      properties(root);
      out_ += '\n';
    }
    block_body(root, 0, false);
  }

 private:
  // Continues a line that ends in "key:", "-", "?" or "---"; `indent` is
  // that of the indicator's collection.
  void after_indicator(const Node& node, std::size_t indent) {
    if (is_block_collection(node)) {
      if (has_properties(node)) {
        out_ += ' ';
        properties(node);
      }
      out_ += '\n';
      block_body(node, indent + 2, false);
      return;
    }
    const std::size_t start = out_.size();
    out_ += ' ';
    if (node.is_scalar()) {
      const ScalarStyle style = style_in(node, Place{});
      const bool spaced = properties(node);
      if (style == ScalarStyle::Literal || style == ScalarStyle::Folded) {
        if (spaced) out_ += ' ';
        block_scalar(node.scalar(), style == ScalarStyle::Folded, indent + 2);
        return;
      }
      inline_scalar(node, style, Place{}, spaced);
    } else {
      inline_node(node, Place{});
    }
    if (out_.size() == start + 1) out_.pop_back();  // an empty null: no trailing space
    out_ += '\n';
  }

  void block_body(const Node& node, std::size_t indent, bool continues_line) {
    if (node.is_mapping()) {
      block_mapping(node, indent, continues_line);
    } else {
      block_sequence(node, indent, continues_line);
    }
  }

  void block_mapping(const Node& node, std::size_t indent, bool continues_line) {
    for (const Entry& entry : node.entries()) {
      if (!continues_line) out_.append(indent, ' ');
      continues_line = false;
      if (!implicit_key(entry.key, false)) {
        out_ += '?';
        after_indicator(entry.key, indent);
        out_.append(indent, ' ');
      }
      out_ += ':';
      after_indicator(entry.value, indent);
    }
  }

  void block_sequence(const Node& node, std::size_t indent, bool continues_line) {
    for (const Node& item : node.items()) {
      if (!continues_line) out_.append(indent, ' ');
      continues_line = false;
      out_ += '-';
      if (is_block_collection(item) && !has_properties(item)) {
        out_ += ' ';
        block_body(item, indent + 2, true);
      } else {
        after_indicator(item, indent);
      }
    }
  }

  // Writes `key` up to its ":" when readers take it as an implicit key.
  bool implicit_key(const Node& key, bool flow) {
    if (!key.is_scalar() && !key.is_alias()) return false;
    const std::size_t start = out_.size();
    inline_node(key, Place{flow, true});
    if (key.is_alias()) out_ += ' ';  // ':' could continue an alias name
    if (out_.size() - start <= kMaxImplicitKey) return true;
    out_.resize(start);
    return false;
  }

  // A node on one line: a non-block scalar, an alias or a flow collection.
  void inline_node(const Node& node, Place place) {
    if (node.is_alias()) {
      out_ += '*';
      out_ += node.alias_name();
      return;
    }
    const bool spaced = properties(node);
    if (node.is_scalar()) {
      inline_scalar(node, style_in(node, place), place, spaced);
      return;
    }
    if (spaced) out_ += ' ';
    if (node.is_sequence()) {
      flow_sequence(node);
    } else {
      flow_mapping(node);
    }
  }

  // `style` is the scalar's style in `place`.
  void inline_scalar(const Node& node, ScalarStyle style, Place place, bool after_properties) {
    const std::string& value = node.scalar();
    const bool empty_plain = value.empty() && node.scalar_style() == ScalarStyle::Plain;
    // An empty node can end a block line only; elsewhere it is spelled out.
    if (empty_plain && !place.flow && !place.key) return;
    if (after_properties) out_ += ' ';
    if (empty_plain) {
      // A tag that types the empty text (!!str, !!int, "!") keeps it empty;
      // any other leaves it null.
      out_ += node.scalar_type() == ScalarType::Null ? "null" : "''";
      return;
    }
    switch (style) {
      case ScalarStyle::Plain: out_ += value; break;
      case ScalarStyle::SingleQuoted: single_quoted(value); break;
      default: double_quoted(value); break;
    }
  }

  void flow_sequence(const Node& node) {
    out_ += '[';
    bool first = true;
    for (const Node& item : node.items()) {
      if (!first) out_ += ", ";
      first = false;
      inline_node(item, Place{true, false});
    }
    out_ += ']';
  }

  void flow_mapping(const Node& node) {
    out_ += '{';
    bool first = true;
    for (const Entry& entry : node.entries()) {
      if (!first) out_ += ", ";
      first = false;
      if (!implicit_key(entry.key, true)) {
        out_ += "? ";
        inline_node(entry.key, Place{true, true});
      }
      out_ += ": ";
      inline_node(entry.value, Place{true, false});
    }
    out_ += '}';
  }

  // Writes "&anchor !tag" (either part may be absent); whether it wrote any.
  bool properties(const Node& node) {
    if (!node.anchor().empty()) {
      out_ += '&';
      out_ += node.anchor();
      if (!node.tag().empty()) out_ += ' ';
    }
    if (!node.tag().empty()) tag(node.tag());
    return has_properties(node);
  }

  void tag(std::string_view full) {
    if (full == "!") {
      out_ += '!';
    } else if (full.starts_with(kCoreTagPrefix) && is_tag_suffix(full.substr(kCoreTagPrefix.size()))) {
      out_ += "!!";
      out_ += full.substr(kCoreTagPrefix.size());
    } else if (full.starts_with('!') && is_tag_suffix(full.substr(1))) {
      out_ += full;
    } else {
      out_ += "!<";
      for (const char c : full) {
        if (is_tag_char(c) || c == '!' || c == ',' || c == '[' || c == ']') {
          out_ += c;
        } else {
          percent_escape(static_cast<unsigned char>(c));
        }
      }
      out_ += '>';
    }
  }

  void single_quoted(std::string_view value) {
    out_ += '\'';
    for (const char c : value) {
      if (c == '\'') out_ += '\'';
      out_ += c;
    }
    out_ += '\'';
  }

  void double_quoted(std::string_view value) {
    out_ += '"';
    all_code_points(value, [&](char32_t c, std::size_t at) {
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\0': out_ += "\\0"; break;
        case '\a': out_ += "\\a"; break;
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\v': out_ += "\\v"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        case 0x1B: out_ += "\\e"; break;
        case 0x85: out_ += "\\N"; break;
        case 0x2028: out_ += "\\L"; break;
        case 0x2029: out_ += "\\P"; break;
        default:
          if (is_inline(c)) {
            out_.append(value.substr(at, decode(value, at).length));
          } else {
            hex_escape(c);
          }
      }
      return true;
    });
    out_ += '"';
  }

  void hex_escape(char32_t c) {
    const auto [prefix, digits] = c <= 0xFF ? std::pair{'x', 2} : c <= 0xFFFF ? std::pair{'u', 4} : std::pair{'U', 8};
    out_ += '\\';
    out_ += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out_ += kHex[(c >> shift) & 0xF];
  }

  void percent_escape(unsigned char c) {
    out_ += '%';
    out_ += kHex[c >> 4];
    out_ += kHex[c & 0xF];
  }

  // Header, then the content at `indent`. Without width limit nothing is
  // folded by us; a folded scalar only needs an empty line wherever its
  // value has a line break between two foldable lines.
  void block_scalar(std::string_view value, bool folded, std::size_t indent) {
    const std::vector<std::string_view> lines = block_lines(value);
    const auto first_text = std::find_if(lines.begin(), lines.end(), [](std::string_view l) { return !l.empty(); });
    out_ += folded ? '>' : '|';
    // Leading blanks would be taken for indentation.
    if (first_text != lines.end() && is_blank(first_text->front())) out_ += '2';
    if (value.empty() || value.back() != '\n') {
      out_ += '-';
    } else if (value.size() == 1 || value[value.size() - 2] == '\n') {
      out_ += '+';
    }
    out_ += '\n';
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (folded && i > 0 && is_foldable(lines[i - 1])) {
        const auto next_text = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end(),
                                            [](std::string_view l) { return !l.empty(); });
        if (next_text != lines.end() && is_foldable(*next_text)) out_ += '\n';
      }
      if (!lines[i].empty()) {
        out_.append(indent, ' ');
        out_ += lines[i];
      }
      out_ += '\n';
    }
  }

  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out_;
};

}  // namespace

std::string dump(const Document& document) {
  Writer writer;
  writer.document(document.root());
  return writer.take();
}

}  // namespace quorvel::yaml
