#include "session/auth.h"

#include <cerrno>
#include <cstdio>

#include "context/app_state.h"
#include "context/context.h"
#include "service/api_client.h"
#include "service/auth_state.h"
#include "service/cookie_jar.h"
#include "session/clash.h"
#include "session/connection.h"
#include "session/panel.h"
#include "session/subscription_access.h"
#include "session/subscription_update.h"
#include "subscription/subscription.h"
#include "util/files.h"
#include "util/log.h"
#include "util/memory.h"

namespace quorvel {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("service::auth");
  return instance;
}

// The account's subscription right after sign-in: whether a new file was installed.
Result<bool> sync_subscription(Context& ctx, const UserInfo& record) {
  if (auto reason = subscription::unavailable_reason(record)) return make_error(*reason);
  AppState& state = ctx.state();
  const std::string secret = state.controller_secret.get();
  const bool connected = state.system_proxy_enabled.get();
  // Both conditions are needed to skip the download: the file must count as fresh and must hold a
  // cached subscription. A fresh file without one is still replaced.
  if (subscription::SubscriptionManager::is_stale(state.config_path, connected) == subscription::Freshness::Fresh &&
      subscription::has_cached_subscription(state.config_path)) {
    return false;
  }
  auto manager = subscription::SubscriptionManager::create();
  if (!manager) return manager.error();
  // Reserved before the request is made; a refused reservation ends the sync with its error, and
  // no file has been written yet.
  if (Status reserved = subscription::reserve_download(state.subscription_download_instant); !reserved) {
    return reserved.error();
  }
  // The download goes to a file of its own, so config_path keeps its old content until the new one
  // has passed validation.
  const auto downloaded_file = subscription::with_extension(state.config_path, "login.yaml");
  // The lambda gives its failures one way out, so the removal below runs whichever step stopped.
  Status installed = [&]() -> Status {
    if (auto downloaded = manager->download_to(record.pc_sub, downloaded_file, secret); !downloaded) {
      return make_error(subscription::download_failure_text(downloaded.error(), subscription::ErrorForm::Log));
    }
    if (Status valid = subscription_update::validate(ctx, downloaded_file); !valid) return valid;
    // On POSIX, rename replaces an existing target in one step, so a reader sees either the old
    // file or the new one.
    if (std::rename(downloaded_file.c_str(), state.config_path.c_str()) != 0) {
      return make_error("save login subscription: " + files::os_error_text(errno));
    }
    return {};
  }();
  // After a successful rename there is nothing left under this name and the call does nothing;
  // after a failure it clears away the rejected or partial download.
  std::remove(downloaded_file.c_str());
  if (!installed) return installed.error();
  state.subscription_notice.set(std::nullopt);
  return true;
}

// Everything after the service accepted the credentials runs under the
// connection lock and never fails the sign-in: problems show in the core
// status and the log instead.
void after_sign_in(Context& ctx, const UserInfo& record) {
  AppState& state = ctx.state();
  std::lock_guard connection(state.core.connection_lock);
  auth::ensure_dirs(state);
  auto synced = sync_subscription(ctx, record);
  if (!synced) {
    logger()->warn("post-login subscription sync failed: {}", synced.error().text);
    if (!subscription_update::use_direct_locked(ctx, synced.error().text)) return;
  }
  // False both when the sync failed and when the cached file was fresh; in either case no update
  // time is recorded below.
  const bool updated = synced && *synced;
  // Reads the wish to reconnect and clears it in one step, so one sign-in uses it up. The early
  // return above leaves it set for a later sign-in.
  const bool resume = state.resume_after_login.with([](bool& value) { return std::exchange(value, false); });
  // start_locked has already logged and published its own failure, so nothing more is reported
  // here.
  if (!clash::start_locked(ctx)) return;
  if (updated) {
    if (auto recorded = ctx.settings().record_subscription_update(); !recorded) {
      logger()->warn("save post-login subscription update time failed: {}", recorded.error().text);
    }
  }
  if (resume && subscription::has_cached_subscription(state.config_path)) {
    if (Status connected = connection::connect_locked(ctx); !connected) {
      clash::report_error(ctx, connected.error().text);
    }
  }
}

Result<nlohmann::ordered_json> login(Context& ctx, const std::string& username, const std::string& password) {
  AuthState& auth = ctx.auth();
  auto record = auth.api().login(username, password);
  if (!record) return make_error(err_to_string(record.error()));
  auth.user.set(*record);
  auth.logged_in.set(true);
  auth.save_cookies();
  after_sign_in(ctx, *record);
  // The download, its parse tree, the patched text and the start's answers are gone now.
  memory::release_free_memory();
  return record->to_json();
}

// Local sign-out goes on even if disconnecting or stopping the core fails; the user, the cookies
// and the cookie file are cleared before that error is returned. A disconnect failure takes
// precedence over a stop failure, and a panel that will not close is just logged.
Status logout(Context& ctx) {
  AuthState& auth = ctx.auth();
  auth.api().logout();
  AppState& state = ctx.state();
  std::lock_guard connection(state.core.connection_lock);
  // Cleared under the lock so that the next sign-in does not reconnect on behalf of the session
  // that ends here.
  state.resume_after_login.set(false);
  auto [disconnected, stopped] = connection::disconnect_and_stop_locked(ctx);
  auth.user.set(std::nullopt);
  auth.logged_in.set(false);
  // The service may not have heard the sign-out (offline): the session ends here regardless.
  auth.api().clear_cookies();
  std::remove(auth.cookie_path.c_str());
  if (Status closed = ctx.shell().close_window(kPanelWindow); !closed) {
    logger()->warn("close panel after sign-out: {}", closed.error().text);
  }
  return disconnected ? stopped : disconnected;
}

// Answers from memory without asking the service; nobody signed in gives JSON null, not an error.
Result<nlohmann::ordered_json> me(AuthState& auth) {
  const auto user = auth.user.get();
  return user ? user->to_json() : nlohmann::ordered_json(nullptr);
}

// An account that lost its subscription stops routing through its old nodes.
Result<nlohmann::ordered_json> refresh_userinfo(Context& ctx) {
  AuthState& auth = ctx.auth();
  auto record = auth.api().userinfo();
  if (!record) return make_error(err_to_string(record.error()));
  auth.user.set(*record);
  if (auto reason = subscription::unavailable_reason(*record)) {
    AppState& state = ctx.state();
    std::lock_guard connection(state.core.connection_lock);
    // Without a cached subscription there are no old nodes to drop, so the configuration is left
    // as it is.
    if (subscription::has_cached_subscription(state.config_path)) {
      if (Status direct = subscription_update::use_direct_locked(ctx, *reason); !direct) return direct.error();
    }
  }
  return record->to_json();
}

}  // namespace

namespace auth {

void ensure_dirs(const AppState& state) {
  for (const auto& dir : {state.data_dir, state.clash_configs_dir(), state.configs_dir()}) {
    (void)files::create_dirs(dir);
  }
}

// The handlers keep a reference to ctx, so it must outlive the command table's use of them.
void register_auth_commands(Context& ctx) {
  CommandTable& table = ctx.commands();
  table.add(
      "login",
      [&ctx](const std::string& username, const std::string& password) { return login(ctx, username, password); },
      arg::string("username"), arg::string("password"));
  table.add("logout", [&ctx] { return logout(ctx); });
  table.add("me", [&ctx] { return me(ctx.auth()); });
  table.add("refresh_userinfo", [&ctx] { return refresh_userinfo(ctx); });
}

}  // namespace auth
}  // namespace quorvel
