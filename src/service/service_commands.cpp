/*
 * Registers one command that searches for an API base, hands it to the client held by the app's
 * auth object and then asks for the startup configuration. A failed search ends the command before
 * the client is touched.
 */
#include "service/service_commands.h"

#include "app/app_state.h"
#include "app/application.h"
#include "service/api_client.h"
#include "service/auth.h"
#include "service/discovery.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

// An ad hoc result, so its keys go in alphabetical order; the record inside keeps its own.
Result<Json> discover_and_bootstrap(Application& app) {
  auto discovered = discovery::discover_api_base();
  if (const auto* failure = std::get_if<DiscoveryError>(&discovered)) {
    return make_error(ApiError::discovery(*failure).log_text());
  }
  ApiClient& client = app.auth().api();
  client.set_base(std::move(std::get<std::string>(discovered)));
  // Requested after set_base, through the same client. A missing configuration is not an error:
  // the answer then carries null under "bootstrap" and still reports the base.
  const auto bootstrap = client.startup_config(app.state().configs_dir() / "panel-config.json");
  return Json{{"base", client.base()},
              {"bootstrap", bootstrap ? bootstrap->to_json() : Json(nullptr)},
              {"loggedIn", app.auth().user.get().has_value()}};
}

}  // namespace

void register_service_commands(Application& app) {
  app.commands().add("discover_and_bootstrap", [&app] { return discover_and_bootstrap(app); });
}

}  // namespace quorvel
