/*
 * String helpers that treat only ASCII letters and whitespace specially, so the bytes of other
 * characters are kept as they are and compared exactly. trim returns a view into the caller's
 * text, which must outlive it.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::text {

inline constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

// `value` without leading and trailing ASCII whitespace.
inline std::string_view trim(std::string_view value) {
  const auto first = value.find_first_not_of(kAsciiWhitespace);
  if (first == std::string_view::npos) return {};
  // For "  ab " first is 2 and the last kept index is 3, so 3 - 2 + 1 = 2 characters remain.
  return value.substr(first, value.find_last_not_of(kAsciiWhitespace) - first + 1);
}

// ASCII letters only, so the answer never depends on the locale.
inline constexpr char to_lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string to_lower_ascii(std::string_view value) {
  std::string lowered(value);
  for (char& c : lowered) c = to_lower_ascii(c);
  return lowered;
}

inline constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower_ascii(a[i]) != to_lower_ascii(b[i])) return false;
  }
  return true;
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Empty parts keep their separators: "a", "" and "b" joined by "," give "a,,b".
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

}  // namespace quorvel::text
