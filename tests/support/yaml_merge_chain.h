#pragma once

#include <string>

namespace quorvel::testing {

// Top-level keys "m0" to "m{levels}", each anchored with its own name: "m0"
// is `base`, every other level merges the one below twice. The text holds two
// aliases a level, yet a reader walking each merge path meets 2^levels.
inline std::string merge_chain(int levels, const std::string& base = "{}") {
  std::string text = "m0: &m0 " + base + "\n";
  for (int level = 1; level <= levels; ++level) {
    const std::string below = "*m" + std::to_string(level - 1);
    const std::string name = "m" + std::to_string(level);
    text += name + ": &" + name + " {<<: [" + below + ", " + below + "]}\n";
  }
  return text;
}

}  // namespace quorvel::testing
