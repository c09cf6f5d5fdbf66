#pragma once

#include <string>

#include "util/result.h"

namespace quorvel {

class Context;

inline constexpr const char* kPanelWindow = "panel";

// Opens the service's web panel at `path` on the API base's host, signed in
// with the session's cookies; an open panel is only brought forward.
Status open_panel(Context& ctx, const std::string& path);

}  // namespace quorvel
