#pragma once

namespace quorvel {

class Application;

// fetch_anno, fetch_online, fetch_pc_alert and fetch_pc_update (one request
// each through the signed-in session, no lock, no state) and open_external.
void register_content_commands(Application& app);

}  // namespace quorvel
