#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel {

// Where the core listens. Fixed: the system proxy, the configuration patch
// and the controller client must all agree on them.
inline constexpr std::uint16_t kHttpPort = 4780;
inline constexpr std::uint16_t kSocksPort = 4781;
inline constexpr std::uint16_t kControllerPort = 4788;
inline constexpr std::string_view kControllerAddress = "127.0.0.1:4788";
inline constexpr std::string_view kControllerBase = "http://127.0.0.1:4788";

}  // namespace quorvel
