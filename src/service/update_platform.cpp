/*
 * Registers a synchronous command that answers with the constant kUpdatePlatform.
 */
#include "service/update_platform.h"

#include "app/application.h"

namespace quorvel {

void register_update_platform_command(Application& app) {
  app.commands().add_synchronous("get_update_platform", [] { return Result<nlohmann::json>(kUpdatePlatform); });
}

}  // namespace quorvel
