#pragma once

#include "util/result.h"

namespace quorvel {
class Context;
}

// Whether the running core lets other devices on the LAN use it. The window
// polls it every two seconds, so it is kept here and never asked of the
// core then; nothing of it is persisted.
namespace quorvel::lan_access {

// Reads the core's "allow-lan"; for the moments the core takes a
// configuration (ready after a start, a reload). A failed read counts as
// closed and is logged.
void refresh(Context& ctx);

// PATCH /configs with {"allow-lan": enabled}; recorded once the core took it.
Status set(Context& ctx, bool enabled);

}  // namespace quorvel::lan_access
