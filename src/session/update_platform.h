#pragma once

namespace quorvel {

class Context;

// The identifier the update service knows this build by. It offers no
// download for other systems, and a macOS one must not reach them.
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr const char* kUpdatePlatform = "macos-arm64";
#elif defined(__APPLE__)
inline constexpr const char* kUpdatePlatform = "macos-amd64";
#else
inline constexpr const char* kUpdatePlatform = "unsupported";
#endif

void register_update_platform_command(Context& ctx);

}  // namespace quorvel
