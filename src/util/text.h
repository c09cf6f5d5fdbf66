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
  return value.substr(first, value.find_last_not_of(kAsciiWhitespace) - first + 1);
}

inline std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

}  // namespace quorvel::text
