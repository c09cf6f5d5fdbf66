#pragma once

#include <nlohmann/json.hpp>

namespace quorvel {

class Context;
class Updater;

// fetch_anno, fetch_online, fetch_pc_alert and fetch_pc_update (one request
// each through the signed-in session, no lock, no state), open_panel,
// open_external and check_for_update.
void register_content_commands(Context& ctx);

// check_for_update's answer: {"available"} with "version" for an offer or
// "error" when the check failed.
nlohmann::ordered_json update_check_reply(const Updater& updater);

}  // namespace quorvel
