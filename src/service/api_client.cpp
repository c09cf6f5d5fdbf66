/*
 * Talks HTTP to the service for sign-in, account records and the startup configuration, and turns
 * transport, status and decoding failures into ApiError. Requests pass through send(), which
 * attaches the shared cookie jar, so a session begun by login() carries over to later calls.
 * Encoded records go from fetch_encrypted_body() through decode_envelope(), while config() reads
 * plain JSON. The base address starts out default-constructed and is read afresh for each request,
 * so set_base() has to come before the first one.
 */
#include "service/api_client.h"

#include <chrono>
#include <thread>

#include "service/service_config.h"
#include "util/files.h"
#include "util/log.h"
#include "util/user_agent.h"

namespace quorvel {
namespace {

constexpr std::chrono::seconds kRequestTimeout{60};
constexpr std::chrono::seconds kLoginRetryDelay{1};
// Counts the first try too, so 2 means a single retry.
constexpr int kLoginAttempts = 2;
constexpr std::size_t kMaxAnnouncements = 3;

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("service::api_client");
  return instance;
}

// A refusal of the credentials is final; anything else may pass on a second try.
bool worth_retrying(const ApiError& error) {
  // Code 500 is also what login_single() gives for a missing answer and decode_envelope() for an
  // undecodable one, so those get another try. A Server error with code 401 does not, while an
  // HttpStatus error of 401 does.
  return error.kind() != ApiError::Kind::Server || error.code() == 500;
}

// Keeps the front of the list: five entries become the first three, two stay two. A read error
// passes through unchanged.
Result<Announcements> first_announcements(const nlohmann::ordered_json& value) {
  auto list = models::read_announcements(value);
  if (list && list->size() > kMaxAnnouncements) list->resize(kMaxAnnouncements);
  return list;
}

}  // namespace

std::string ApiError::log_text() const {
  switch (kind_) {
    case Kind::Server: return "server error code=" + std::to_string(code_) + ": " + text_;
    case Kind::Network: return "network failure: " + text_;
    case Kind::HttpStatus: return "unexpected HTTP status: " + std::to_string(status_);
    case Kind::Decode: return "decode failure: " + text_;
    case Kind::Discovery: return "discovery failure: " + text_;
  }
  return text_;
}

std::string ApiError::info() const {
  switch (kind_) {
    case Kind::Server: return text_;
    case Kind::Network: return std::string(kNetworkMessage);  // transport details mean nothing to the user
    case Kind::HttpStatus: return "HTTP " + std::to_string(status_);
    case Kind::Decode: return "decode: " + text_;
    case Kind::Discovery: return "discovery: " + text_;
  }
  return text_;
}

// A Server error with code 403 and text "denied" becomes "CODE:403:denied", where info() alone
// would give just "denied".
std::string err_to_string(const ApiError& error) {
  if (error.kind() == ApiError::Kind::Server) return "CODE:" + std::to_string(error.code()) + ":" + error.message();
  return error.info();
}

ApiClient::ApiClient(http::Client http, std::string response_key, CookieJar jar)
    : http_(std::move(http)), response_key_(std::move(response_key)), jar_(std::move(jar)) {}

Result<std::unique_ptr<ApiClient>> ApiClient::new_with_cookie_file(const std::filesystem::path& path,
                                                                   std::string response_key) {
  if (response_key.empty()) return make_error("the response key must not be empty");
  auto http = http::Client::create({.timeout = kRequestTimeout, .connect_timeout = std::nullopt, .user_agent = user_agent()});
  if (!http) return http.error();
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<ApiClient>(
      new ApiClient(std::move(http).value(), std::move(response_key), CookieJar::load(path, UtcTime::now())));
}

Status ApiClient::save_cookies(const std::filesystem::path& path) const {
  return jar_.with([&path](const CookieJar& jar) { return jar.save(path, UtcTime::now()); });
}

void ApiClient::clear_cookies() {
  jar_.with([](CookieJar& jar) { jar = CookieJar(); });
}

std::vector<Cookie> ApiClient::cookies() const {
  return jar_.with([](const CookieJar& jar) { return jar.unexpired(UtcTime::now()); });
}

Result<http::Response> ApiClient::send(http::Method method, const std::string& url,
                                       std::optional<std::string> json_body) const {
  // Handed over by pointer, so it has to outlive the exchange; as a local it lasts until send()
  // returns.
  LockedCookieStore cookies(jar_);
  return http_.send({.method = method, .url = url, .headers = {}, .json_body = std::move(json_body)}, &cookies);
}

// Leading slashes are dropped, so "userinfo" and "/userinfo" both request base + "/v1/userinfo".
// The path may carry a query string, as pc_update() does.
ApiResult<std::string> ApiClient::fetch_encrypted_body(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  auto response = send(http::Method::Get, base() + "/v1/" + std::string(path), std::nullopt);
  if (!response) return ApiError::network(response.error().text);
  // The status is checked before the body error, so a 502 whose body also broke off is reported as
  // HTTP 502.
  if (!response->success()) return ApiError::http_status(static_cast<std::uint16_t>(response->status));
  if (response->body_error) return ApiError::network(*response->body_error);
  return std::move(response->body);
}

// A missing answer or broken body is reported as Server code 500, not as Network, so
// err_to_string() yields the "CODE:500:" form. Other requests report the same failures as Network.
ApiResult<UserInfo> ApiClient::login_single(const std::string& username, const std::string& password) const {
  const nlohmann::ordered_json body = {{"username", username}, {"password", password}};
  // The replace handler substitutes U+FFFD for invalid UTF-8 in the name or password; the default
  // handler would throw.
  auto response = send(http::Method::Post, base() + "/v1/login",
                       body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!response) return ApiError::server(500, std::string(kNetworkMessage));
  if (!response->success()) return ApiError::http_status(static_cast<std::uint16_t>(response->status));
  if (response->body_error) return ApiError::server(500, std::string(kNetworkMessage));
  return decode_envelope<UserInfo>(response->body, response_key_, UserInfo::from_json);
}

// Blocks the calling thread during the delay. The last attempt's outcome is returned, so a second
// failure replaces the first.
ApiResult<UserInfo> ApiClient::login(const std::string& username, const std::string& password) const {
  auto outcome = login_single(username, password);
  for (int attempt = 2; attempt <= kLoginAttempts && !outcome && worth_retrying(outcome.error()); ++attempt) {
    std::this_thread::sleep_for(kLoginRetryDelay);
    logger()->info("login retry attempt {}", attempt);
    outcome = login_single(username, password);
  }
  return outcome;
}

void ApiClient::logout() const { (void)send(http::Method::Get, base() + "/v1/logout", std::nullopt); }

ApiResult<UserInfo> ApiClient::userinfo() const { return fetch_record<UserInfo>("userinfo", UserInfo::from_json); }

ApiResult<Announcements> ApiClient::anno() const { return fetch_record<Announcements>("anno", first_announcements); }

ApiResult<OnlineEntries> ApiClient::online() const {
  return fetch_record<OnlineEntries>("online", models::read_online_entries);
}

ApiResult<PcAlert> ApiClient::pc_alert() const { return fetch_record<PcAlert>("pc-alert", PcAlert::from_json); }

ApiResult<PcUpdate> ApiClient::pc_update(std::uint32_t current_version) const {
  return fetch_record<PcUpdate>("pc-update?curVersion=" + std::to_string(current_version), PcUpdate::from_json);
}

// Text that does not parse gives a Network error, whose info() is the generic connection message;
// a repeated key or a wrong shape gives Decode with its details.
ApiResult<BootstrapConfig> ApiClient::config() const {
  auto response = send(http::Method::Get, base() + "/v1/config", std::nullopt);
  if (!response) return ApiError::network(response.error().text);
  if (!response->success()) return ApiError::http_status(static_cast<std::uint16_t>(response->status));
  if (response->body_error) return ApiError::network(*response->body_error);
  auto document = models::parse_document(response->body);
  if (!document) return ApiError::network(document.error().text);
  if (document->repeated_key) return ApiError::decode("duplicate field `" + *document->repeated_key + "`");
  auto config = BootstrapConfig::from_json(document->value);
  if (!config) return ApiError::decode(config.error().text);
  return std::move(config).value();
}

// A failure to cache is only logged, since the fetched configuration is usable without it. The
// snapshot is read only after a failed fetch, and a missing, malformed or repeated-key file gives
// nullopt.
std::optional<BootstrapConfig> ApiClient::load_startup_config(const std::filesystem::path& snapshot) const {
  auto fetched = config();
  if (fetched) {
    // The data directory may be brand new before the first sign-in.
    Status cached = files::create_dirs(snapshot.parent_path());
    if (cached) {
      cached = files::write_atomic(snapshot, fetched->to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    if (!cached) {
      logger()->warn("failed to cache startup config: {}", cached.error().text);
    }
    return std::move(fetched).value();
  }
  logger()->warn("startup config unavailable, trying local snapshot: {}", fetched.error().log_text());
  auto text = files::read_file(snapshot);
  if (!text) return std::nullopt;
  auto document = models::parse_document(*text);
  if (!document || document->repeated_key) return std::nullopt;
  auto stored = BootstrapConfig::from_json(document->value);
  if (!stored) return std::nullopt;
  return std::move(stored).value();
}

std::optional<BootstrapConfig> ApiClient::startup_config(const std::filesystem::path& snapshot) {
  // Held during the fetch too, so callers arriving meanwhile wait and share the one result.
  std::lock_guard lock(startup_mutex_);
  // A separate flag is needed because an empty startup_ is also a valid outcome: after a failed
  // load, later calls return nullopt without trying again, whatever path they pass.
  if (!startup_loaded_) {
    startup_ = load_startup_config(snapshot);
    startup_loaded_ = true;
  }
  return startup_;
}

}  // namespace quorvel
