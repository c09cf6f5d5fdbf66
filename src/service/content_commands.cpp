/*
 * Registers commands that each make one request through the session's client and turn the answer,
 * or its error, into the command's reply.
 */
#include "service/content_commands.h"

#include "app/application.h"
#include "service/api_client.h"
#include "service/auth.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

// Chosen at compile time: a record with its own to_json uses it, others need an overload in
// models.
template <class Record>
Result<Json> as_reply(const ApiResult<Record>& fetched) {
  if (!fetched) return make_error(err_to_string(fetched.error()));
  if constexpr (requires { fetched->to_json(); }) {
    return fetched->to_json();
  } else {
    return models::to_json(*fetched);
  }
}

}  // namespace

void register_content_commands(Application& app) {
  CommandTable& table = app.commands();
  // The client is fetched on each call, not captured.
  table.add("fetch_anno", [&app] { return as_reply(app.auth().api().anno()); });
  table.add("fetch_online", [&app] { return as_reply(app.auth().api().online()); });
  table.add("fetch_pc_alert", [&app] { return as_reply(app.auth().api().pc_alert()); });
  table.add(
      "fetch_pc_update",
      [&app](std::uint32_t current_version) { return as_reply(app.auth().api().pc_update(current_version)); },
      arg::u32("curVersion"));
}

}  // namespace quorvel
