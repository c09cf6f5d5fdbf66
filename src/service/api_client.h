#pragma once

#include <cassert>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "service/cookie_jar.h"
#include "service/discovery.h"
#include "service/models.h"
#include "service/rc4.h"
#include "util/http.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

// The error of every service operation, with a form for logs and one for the user.
class ApiError {
 public:
  enum class Kind { Server, Network, HttpStatus, Decode, Discovery };

  static ApiError server(std::uint32_t code, std::string message) { return {Kind::Server, std::move(message), code, 0}; }
  static ApiError network(std::string text) { return {Kind::Network, std::move(text), 0, 0}; }
  static ApiError http_status(std::uint16_t status) { return {Kind::HttpStatus, {}, 0, status}; }
  static ApiError decode(std::string text) { return {Kind::Decode, std::move(text), 0, 0}; }
  static ApiError discovery(const DiscoveryError& error) { return {Kind::Discovery, error.text(), 0, 0}; }

  Kind kind() const { return kind_; }
  std::uint32_t code() const { return code_; }        // Server
  std::uint16_t status() const { return status_; }    // HttpStatus
  const std::string& message() const { return text_; }

  std::string log_text() const;
  std::string info() const;

 private:
  ApiError(Kind kind, std::string text, std::uint32_t code, std::uint16_t status)
      : kind_(kind), text_(std::move(text)), code_(code), status_(status) {}

  Kind kind_;
  std::string text_;
  std::uint32_t code_;
  std::uint16_t status_;
};

// What a command returns to the front end: "CODE:{code}:{message}" for the
// service's own refusals, the user form otherwise.
std::string err_to_string(const ApiError& error);

template <class T>
using ApiResult = Result<T, ApiError>;

// The message of an answer that is not an encoded envelope.
inline constexpr std::string_view kUndecodableMessage = "服务器解析错误";
// The message of a sign-in attempt that got no answer.
inline constexpr std::string_view kNetworkMessage = "网络连接异常";

template <class T>
using RecordReader = Result<T> (*)(const nlohmann::ordered_json&);

// An encoded answer's record, or the service's refusal.
template <class T>
ApiResult<T> decode_envelope(std::string_view body, std::string_view key, RecordReader<T> read) {
  auto document = rc4::decode_response(body, key);
  if (!document) return ApiError::server(500, std::string(kUndecodableMessage));
  auto fields = models::read_envelope_fields(*document);
  if (!fields) return ApiError::decode(fields.error().text);
  std::optional<T> data;
  if (fields->data != nullptr) {
    auto record = read(*fields->data);
    if (!record) return ApiError::decode(record.error().text);
    data = std::move(record).value();
  }
  if (fields->code != 200) return ApiError::server(fields->code, std::move(fields->info));
  if (!data) return ApiError::server(200, "missing data field");
  return std::move(*data);
}

// The only way to the service: one per process, safe to use from any thread.
// Requests carry the user agent and the jar's cookies, never use a proxy,
// and give up after 60 seconds.
class ApiClient {
 public:
  // The jar starts with the file's cookies; a missing or unreadable file
  // gives an empty jar. Fails only when the HTTP client cannot be built or
  // the response key is empty.
  static Result<std::unique_ptr<ApiClient>> new_with_cookie_file(const std::filesystem::path& path,
                                                                 std::string response_key);

  Status save_cookies(const std::filesystem::path& path) const;
  std::vector<Cookie> cookies() const;  // the unexpired ones
  // Forgets every cookie: after sign-out nothing may speak for the user.
  void clear_cookies();

  std::string base() const { return base_.get(); }
  void set_base(std::string base) { base_.set(std::move(base)); }

  // GET {base}/v1/{path}: the raw body of a 2xx answer.
  ApiResult<std::string> fetch_encrypted_body(std::string_view path) const;

  // Two attempts, one second apart, unless the service refused the credentials.
  ApiResult<UserInfo> login(const std::string& username, const std::string& password) const;
  ApiResult<UserInfo> login_single(const std::string& username, const std::string& password) const;
  // The answer does not matter: signing out locally never depends on it.
  void logout() const;

  ApiResult<UserInfo> userinfo() const;
  // The first three, newest first as the service sends them.
  ApiResult<Announcements> anno() const;
  ApiResult<OnlineEntries> online() const;
  ApiResult<PcAlert> pc_alert() const;
  ApiResult<PcUpdate> pc_update(std::uint32_t current_version) const;

  // The sign-in page's configuration, plain JSON.
  ApiResult<BootstrapConfig> config() const;
  // Fetched once per process; the snapshot file stands in when the fetch
  // fails, and the outcome, none included, stays for the life of the process.
  std::optional<BootstrapConfig> startup_config(const std::filesystem::path& snapshot);

 private:
  ApiClient(http::Client http, std::string response_key, CookieJar jar);

  // One exchange with the jar's cookies; those of every answer, redirects included, go into the jar.
  Result<http::Response> send(http::Method method, const std::string& url, std::optional<std::string> json_body) const;

  template <class T>
  ApiResult<T> fetch_record(std::string_view path, RecordReader<T> read) const {
    auto body = fetch_encrypted_body(path);
    if (!body) return body.error();
    return decode_envelope(*body, response_key_, read);
  }

  std::optional<BootstrapConfig> load_startup_config(const std::filesystem::path& snapshot) const;

  http::Client http_;
  std::string response_key_;
  Locked<std::string> base_;
  mutable Locked<CookieJar> jar_;
  // Guards startup_loaded_ and startup_.
  std::mutex startup_mutex_;
  bool startup_loaded_ = false;
  std::optional<BootstrapConfig> startup_;
};

}  // namespace quorvel
