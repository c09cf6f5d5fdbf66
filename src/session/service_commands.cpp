/*
 * Finds the service's API base, points the shared API client at it and returns the base, the
 * startup configuration and the sign-in state in one reply.
 */
#include "session/service_commands.h"

#include "context/app_state.h"
#include "context/context.h"
#include "service/api_client.h"
#include "service/auth_state.h"
#include "service/discovery.h"
#include "service/service_config.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

// An ad hoc result, so its keys go in alphabetical order; the record inside keeps its own.
Result<Json> discover_and_bootstrap(Context& ctx) {
  auto discovered = discovery::discover_api_base(load_service_config(ctx.launch().service_config));
  if (const auto* failure = std::get_if<DiscoveryError>(&discovered)) {
    return make_error(ApiError::discovery(*failure).log_text());
  }
  ApiClient& client = ctx.auth().api();
  // The base has to be set before startup_config is called on the same client; base() below reads
  // it back from there.
  client.set_base(std::move(std::get<std::string>(discovered)));
  const auto bootstrap = client.startup_config(ctx.state().configs_dir() / "panel-config.json");
  // Only a failed discovery is an error. Without a startup configuration the reply still carries
  // the base, with "bootstrap" as null.
  return Json{{"base", client.base()},
              {"bootstrap", bootstrap ? bootstrap->to_json() : Json(nullptr)},
              {"loggedIn", ctx.auth().user.get().has_value()}};
}

}  // namespace

void register_service_commands(Context& ctx) {
  ctx.commands().add("discover_and_bootstrap", [&ctx] { return discover_and_bootstrap(ctx); });
}

}  // namespace quorvel
