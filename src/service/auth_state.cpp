/*
 * Builds the service session around a client that starts from the cookie file, saves the client's
 * cookies back to that same path and copies them out as plain records.
 */
#include "service/auth_state.h"

#include "service/api_client.h"
#include "service/cookie_jar.h"
#include "util/log.h"

namespace quorvel {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("service::auth");
  return instance;
}

}  // namespace

AuthState::AuthState(std::filesystem::path cookies, std::unique_ptr<ApiClient> api)
    : cookie_path(std::move(cookies)), api_(std::move(api)) {}

// The header only declares ApiClient, and destroying the unique_ptr needs its complete type.
AuthState::~AuthState() = default;

Result<std::unique_ptr<AuthState>> AuthState::create(std::filesystem::path cookie_file, std::string response_key) {
  auto api = ApiClient::new_with_cookie_file(cookie_file, std::move(response_key));
  if (!api) return api.error();
  // The path is moved only now, after the client has read it.
  return std::unique_ptr<AuthState>(new AuthState(std::move(cookie_file), std::move(api).value()));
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
    // Names from a cookie file can still carry the dot.
    if (domain.starts_with('.')) domain.erase(0, 1);
    records.push_back({cookie.name, cookie.value, domain, cookie.path, cookie.secure, cookie.http_only});
  }
  return records;
}

}  // namespace quorvel
