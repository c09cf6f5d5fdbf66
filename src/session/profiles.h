#pragma once

#include <string>

#include "util/result.h"

namespace quorvel {

class Context;

namespace profiles {

// Makes the core load `path` with the DNS defaults added, records it as
// "currentProfile" and re-applies the persisted mode. Earlier steps are not
// undone when a later one fails. The caller holds the connection lock.
Status load_locked(Context& ctx, const std::string& path);

// update_subscription, list_profiles, switch_profile, add_subscription and
// delete_subscription.
void register_profile_commands(Context& ctx);

}  // namespace profiles
}  // namespace quorvel
