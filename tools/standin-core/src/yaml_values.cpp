/*
 * Converts parsed YAML nodes into strings, integers, booleans, ports and string lists. A node of
 * the wrong kind gives an error that starts with or contains the caller's description of the
 * value. Null counts as an empty string or list, but is an error for the numeric and boolean
 * reads.
 */
#include "yaml_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace standin::yaml {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Taking unsigned char matters: tolower is undefined for negative values, which bytes of UTF-8
  // text can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

Result<std::string> as_string(const Node& node, std::string_view what) {
  if (node.is_null()) return std::string();
  if (!node.is_scalar()) return Error{std::string(what) + ": expected a string"};
  return node.text;
}

// Quoted digits are accepted too, as the core decodes fields weakly typed.
Result<int64_t> as_integer(const Node& node, std::string_view what) {
  int64_t value = 0;
  if (node.is_scalar()) {
    const std::string& text = node.text;
    // from_chars doesn't accept a leading plus, so it is skipped: "+5" reads as 5. A lone "+" is
    // left in place and fails.
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be consumed, so "12ab" is refused, as is a number too large for 64 bits.
    if (ec == std::errc() && end == text.data() + text.size()) return value;
  }
  return Error{std::string(what) + ": expected an integer"};
}

Result<bool> as_bool(const Node& node, std::string_view what) {
  if (node.is_scalar()) {
    const std::string text = lower(node.text);
    if (text == "true" || text == "yes" || text == "on") return true;
    if (text == "false" || text == "no" || text == "off") return false;
  }
  return Error{std::string(what) + ": expected a boolean"};
}

Result<uint16_t> as_port(const Node& node, std::string_view what) {
  const auto value = as_integer(node, what);
  if (!value.ok() || value.value() < 0 || value.value() > 65535) {
    return Error{"invalid " + std::string(what) + ": expected a port between 0 and 65535"};
  }
  return static_cast<uint16_t>(value.value());
}

Result<std::vector<std::string>> as_string_list(const Node& node, std::string_view what) {
  std::vector<std::string> out;
  if (node.is_null()) return out;
  if (!node.is_sequence()) return Error{std::string(what) + ": expected a list"};
  for (const Node& item : node.items) {
    // A null item is not a scalar and is refused too, unlike a null in place of the whole list.
    if (!item.is_scalar()) return Error{std::string(what) + ": expected a list of names"};
    out.push_back(item.text);
  }
  return out;
}

}  // namespace standin::yaml
