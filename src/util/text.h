#pragma once

#include <string_view>

namespace quorvel::text {

inline constexpr std::string_view kAsciiWhitespace = " \t\n\v\f\r";

// `value` without leading and trailing ASCII whitespace.
inline std::string_view trim(std::string_view value) {
  const auto first = value.find_first_not_of(kAsciiWhitespace);
  if (first == std::string_view::npos) return {};
  return value.substr(first, value.find_last_not_of(kAsciiWhitespace) - first + 1);
}

}  // namespace quorvel::text
