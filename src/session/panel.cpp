/*
 * Opens a panel window for the signed-in user, or raises the existing one, building its address
 * from the API base and handing over the session's cookies.
 */
#include "session/panel.h"

#include "context/context.h"
#include "service/api_client.h"
#include "service/auth_state.h"
#include "service/cookie_jar.h"
#include "util/log.h"

namespace quorvel {

Status open_panel(Context& ctx, const std::string& path) {
  Shell& shell = ctx.shell();
  if (shell.has_window(kPanelWindow)) {
    (void)shell.show_window(kPanelWindow);
    (void)shell.focus_window(kPanelWindow);
    return {};
  }
  std::vector<WebCookie> cookies = ctx.auth().get_cookie_strings();
  // Just the count and the length are logged, not the cookies or the path themselves.
  log::get("service::panel")->info("open_panel: {} cookies found, path of {} bytes", cookies.size(), path.size());
  const std::string base = ctx.auth().api().base();
  if (base.empty()) return make_error("API base not discovered");
  const auto parsed = parse_cookie_url(base);
  if (!parsed) return make_error("invalid URL: " + base);
  if (parsed->host.empty()) return make_error("no host in base URL");
  // The panel lives on the service's host whatever port the API answers on.
  const std::string host = parsed->host.find(':') != std::string::npos ? "[" + parsed->host + "]" : parsed->host;
  for (auto& cookie : cookies) {
    // The cookie domain takes the bare host, such as ::1, while the address needs it bracketed as
    // [::1].
    cookie.domain = parsed->host;
    if (cookie.path.empty()) cookie.path = "/";
  }
  return shell.open_panel_window(parsed->scheme + "://" + host + "/" + path, cookies);
}

}  // namespace quorvel
