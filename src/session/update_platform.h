#pragma once

namespace quorvel {

class Context;

// The identifier the update service knows this build by.
inline constexpr const char* kUpdatePlatform = "macos-amd64";

void register_update_platform_command(Context& ctx);

}  // namespace quorvel
