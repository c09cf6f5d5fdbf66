/*
 * Registers the commands with which the page fetches service content, opens the panel or a link,
 * and asks for a new program version. Fetches go through the session's API client, and as_reply
 * turns the record or error into the command's answer. Links must pass open_external's checks
 * before they reach the shell. The update check keeps two failures apart: without an updater the
 * command itself fails, while a failed check is a normal answer carrying "error".
 */
#include "session/content_commands.h"

#include <algorithm>
#include <cctype>

#include "context/context.h"
#include "platform/updater.h"
#include "service/api_client.h"
#include "service/auth_state.h"
#include "session/panel.h"

namespace quorvel {
namespace {

using Json = nlohmann::ordered_json;

template <class Record>
Result<Json> as_reply(const ApiResult<Record>& fetched) {
  if (!fetched) return make_error(err_to_string(fetched.error()));
  // A record with its own to_json member uses it; any other needs a models::to_json overload, or
  // this does not compile.
  if constexpr (requires { fetched->to_json(); }) {
    return fetched->to_json();
  } else {
    return models::to_json(*fetched);
  }
}

// Links come from service data: only web and mail addresses may reach the
// desktop's opener, never file: or custom schemes that start local programs.
Status open_external(Shell& shell, const std::string& url) {
  const auto colon = url.find(':');
  // Without a colon the scheme stays empty, and the && below stops before compare, which would
  // throw for npos.
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool web = (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0;
  if (!web && scheme != "mailto") return make_error("only http, https and mailto links can be opened: " + url);
  // A control character would reach the opener's command line as a second line or argument.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return make_error("a link cannot contain control characters");
  return shell.open_url(url);
}

Result<Json> check_for_update() {
  const auto updater = Updater::create_builtin();
  if (!updater) return updater.error();
  return update_check_reply(*updater);
}

}  // namespace

Json update_check_reply(const Updater& updater) {
  const auto offer = updater.check();
  if (!offer) return Json{{"available", false}, {"error", offer.error().text}};
  // The check succeeded but holds no version: there is nothing to offer.
  if (!*offer) return Json{{"available", false}};
  return Json{{"available", true}, {"version", **offer}};
}

void register_content_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add("fetch_anno", [&ctx] { return as_reply(ctx.auth().api().anno()); });
  table.add("fetch_online", [&ctx] { return as_reply(ctx.auth().api().online()); });
  table.add("fetch_pc_alert", [&ctx] { return as_reply(ctx.auth().api().pc_alert()); });
  table.add(
      "fetch_pc_update",
      [&ctx](std::uint32_t current_version) { return as_reply(ctx.auth().api().pc_update(current_version)); },
      arg::u32("curVersion"));
  table.add("open_panel", [&ctx](const std::string& path) { return open_panel(ctx, path); }, arg::string("path"));
  table.add("open_external", [&ctx](const std::string& url) { return open_external(ctx.shell(), url); },
            arg::string("url"));
  table.add("check_for_update", check_for_update);
}

}  // namespace quorvel
