/*
 * Backs the account commands and the session object they share. A sign-in first fills the session,
 * then takes the connection lock, brings the subscription file up to date and starts the core. A
 * sign-out, and a refresh that finds no usable subscription, take the same lock before they touch
 * the connection. Account requests to the service run before the lock is taken, while the
 * subscription download runs under it. Functions ending in _locked are called here with that lock
 * already held.
 */
#include "service/auth.h"

#include <cerrno>
#include <cstdio>

#include "app/app_state.h"
#include "app/application.h"
#include "core/clash.h"
#include "proxy/connection.h"
#include "service/api_client.h"
#include "service/cookie_jar.h"
#include "subscription/subscription.h"
#include "subscription/subscription_update.h"
#include "util/files.h"
#include "util/log.h"

namespace quorvel {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("service::auth");
  return instance;
}

// The account's subscription right after sign-in: whether a new file was installed.
Result<bool> sync_subscription(Application& app, const UserInfo& record) {
  // An account without a usable subscription ends here; the caller then passes this reason on when
  // it switches to direct.
  if (auto reason = subscription::unavailable_reason(record)) return make_error(*reason);
  AppState& state = app.state();
  const std::string secret = state.controller_secret.get();
  const bool connected = state.system_proxy_enabled.get();
  // Both tests are needed: a configuration that counts as fresh is still downloaded when no cached
  // subscription exists. False tells the caller not to record a new update time.
  if (subscription::SubscriptionManager::is_stale(state.config_path, connected) == subscription::Freshness::Fresh &&
      subscription::has_cached_subscription(state.config_path)) {
    return false;
  }
  auto manager = subscription::SubscriptionManager::create();
  if (!manager) return manager.error();
  // Reserved only after the freshness check, so a sync that needs no download leaves the shared
  // download instant alone.
  if (Status reserved = subscription::reserve_download(state.subscription_download_instant); !reserved) {
    return reserved.error();
  }
  // The download takes the live name only through the rename below, so a failed download or
  // validation does not replace the current file.
  const auto downloaded_file = subscription::with_extension(state.config_path, "login.yaml");
  // The lambda gathers every failure into one Status, so the clean-up after it runs on each path.
  Status installed = [&]() -> Status {
    if (auto downloaded = manager->download_to(record.pc_sub, downloaded_file, secret); !downloaded) {
      return make_error(downloaded.error().log_text());
    }
    if (Status valid = subscription_update::validate(app, downloaded_file); !valid) return valid;
    if (std::rename(downloaded_file.c_str(), state.config_path.c_str()) != 0) {
      return make_error("save login subscription: " + files::os_error_text(errno));
    }
    return {};
  }();
  // After a successful rename the name is gone and this does nothing; after a failure it deletes
  // what was left.
  std::remove(downloaded_file.c_str());
  if (!installed) return installed.error();
  state.subscription_notice.set(std::nullopt);
  return true;
}

// Everything after the service accepted the credentials runs under the
// connection lock and never fails the sign-in: problems show in the core
// status and the log instead.
void after_sign_in(Application& app, const UserInfo& record) {
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  auth::ensure_dirs(state);
  auto synced = sync_subscription(app, record);
  if (!synced) {
    logger()->warn("post-login subscription sync failed: {}", synced.error().text);
    // If this fails too, the function ends before the resume flag is taken, and the flag keeps its
    // value.
    if (!subscription_update::use_direct_locked(app, synced.error().text)) return;
  }
  const bool updated = synced && *synced;
  // Read and cleared in one callback, before the core starts, so a failed start uses the request
  // up as well.
  const bool resume = state.resume_after_login.with([](bool& value) { return std::exchange(value, false); });
  if (!clash::start_locked(app)) return;
  // The update time is recorded only for a newly installed file that the core has started with.
  if (updated) {
    if (auto recorded = subscription::record_updated_at(state.configs_json_path()); !recorded) {
      logger()->warn("save post-login subscription update time failed: {}", recorded.error().text);
    }
  }
  if (resume && subscription::has_cached_subscription(state.config_path)) {
    if (Status connected = connection::connect_locked(app); !connected) {
      clash::report_error(app, connected.error().text);
    }
  }
}

// The session is filled and the cookies are saved before the follow-up work, whose problems do not
// change the reply.
Result<nlohmann::ordered_json> login(Application& app, const std::string& username, const std::string& password) {
  AuthState& auth = app.auth();
  auto record = auth.api().login(username, password);
  if (!record) return make_error(err_to_string(record.error()));
  auth.user.set(*record);
  auth.logged_in.set(true);
  auth.save_cookies();
  after_sign_in(app, *record);
  return record->to_json();
}

// The outcome of the service call is not looked at, so local sign-out goes on regardless. Stopping
// the core and clearing the session also happen when disconnecting fails; if both steps fail, the
// disconnect error is returned.
Status logout(Application& app) {
  AuthState& auth = app.auth();
  auth.api().logout();
  AppState& state = app.state();
  std::lock_guard connection(state.core.connection_lock);
  // Otherwise the next sign-in would reconnect on a request made before this sign-out.
  state.resume_after_login.set(false);
  Status disconnected = connection::disconnect_locked(app);
  Status stopped = clash::stop_locked(app);
  auth.user.set(std::nullopt);
  auth.logged_in.set(false);
  std::remove(auth.cookie_path.c_str());
  return disconnected ? stopped : disconnected;
}

// With no account the reply is JSON null, not an error.
Result<nlohmann::ordered_json> me(AuthState& auth) {
  const auto user = auth.user.get();
  return user ? user->to_json() : nlohmann::ordered_json(nullptr);
}

// An account that lost its subscription stops routing through its old nodes.
Result<nlohmann::ordered_json> refresh_userinfo(Application& app) {
  AuthState& auth = app.auth();
  auto record = auth.api().userinfo();
  if (!record) return make_error(err_to_string(record.error()));
  auth.user.set(*record);
  // The lock is taken only in this case, so an ordinary refresh does not wait for connection work.
  if (auto reason = subscription::unavailable_reason(*record)) {
    AppState& state = app.state();
    std::lock_guard connection(state.core.connection_lock);
    if (subscription::has_cached_subscription(state.config_path)) {
      // A failure here fails the command although the session already holds the new account
      // record.
      if (Status direct = subscription_update::use_direct_locked(app, *reason); !direct) return direct.error();
    }
  }
  return record->to_json();
}

}  // namespace

AuthState::AuthState(std::filesystem::path cookies, std::unique_ptr<ApiClient> api)
    : cookie_path(std::move(cookies)), api_(std::move(api)) {}

// Defined where the client's header is included, because unique_ptr needs the complete type to
// destroy it.
AuthState::~AuthState() = default;

Result<std::unique_ptr<AuthState>> AuthState::create(const AppState& state) {
  auto cookies = state.configs_dir() / "cookies.json";
  auto api = ApiClient::new_with_cookie_file(cookies);
  if (!api) return api.error();
  // The constructor is private, which rules out make_unique. The path is moved only after the
  // client was built from it.
  return std::unique_ptr<AuthState>(new AuthState(std::move(cookies), std::move(api).value()));
}

void AuthState::save_cookies() {
  if (Status saved = api_->save_cookies(cookie_path); !saved) {
    logger()->warn("failed to save cookies: {}", saved.error().text);
  }
}

std::vector<WebCookie> AuthState::get_cookie_strings() const {
  std::vector<WebCookie> records;
  for (const Cookie& cookie : api_->cookies()) {
    std::string domain = cookie.domain.name;
    // One dot at most is dropped: ".example.com" becomes "example.com".
    if (domain.starts_with('.')) domain.erase(0, 1);
    records.push_back({cookie.name, cookie.value, domain, cookie.path, cookie.secure, cookie.http_only});
  }
  return records;
}

namespace auth {

void ensure_dirs(const AppState& state) {
  for (const auto& dir : {state.data_dir, state.clash_configs_dir(), state.configs_dir()}) {
    (void)files::create_dirs(dir);
  }
}

// The handlers hold app by reference, so it must outlive them. Argument descriptors stand in the
// order of the handler's parameters.
void register_auth_commands(Application& app) {
  CommandTable& table = app.commands();
  table.add(
      "login",
      [&app](const std::string& username, const std::string& password) { return login(app, username, password); },
      arg::string("username"), arg::string("password"));
  table.add("logout", [&app] { return logout(app); });
  table.add("me", [&app] { return me(app.auth()); });
  table.add("refresh_userinfo", [&app] { return refresh_userinfo(app); });
}

}  // namespace auth
}  // namespace quorvel
