#pragma once


namespace quorvel {

class AppState;
class Context;

namespace auth {

// The data directory and its two subdirectories; failures are ignored.
void ensure_dirs(const AppState& state);

void register_auth_commands(Context& ctx);

}  // namespace auth
}  // namespace quorvel
