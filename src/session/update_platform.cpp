/*
 * Answers the get_update_platform command with the identifier chosen at compile time.
 */
#include "session/update_platform.h"

#include "context/context.h"

namespace quorvel {

void register_update_platform_command(Context& ctx) {
  ctx.commands().add_synchronous("get_update_platform", [] { return Result<nlohmann::json>(kUpdatePlatform); });
}

}  // namespace quorvel
