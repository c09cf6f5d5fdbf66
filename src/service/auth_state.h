#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/models.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

class ApiClient;

// A cookie as a web view takes it.
struct WebCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool http_only = false;
};

// The service session: the client with its cookie jar, the account of the
// last sign-in or refresh, and whether a user is signed in. Only the
// cookies outlive the process.
class AuthState {
 public:
  // Fails only when the service client cannot be built.
  static Result<std::unique_ptr<AuthState>> create(std::filesystem::path cookie_file, std::string response_key);
  ~AuthState();

  const std::filesystem::path cookie_path;
  Locked<std::optional<UserInfo>> user;
  Locked<bool> logged_in{false};

  ApiClient& api() { return *api_; }

  // Failures are logged and otherwise ignored: the session still works in memory.
  void save_cookies();

  // The jar's unexpired cookies, domains without a leading dot.
  std::vector<WebCookie> get_cookie_strings() const;

 private:
  AuthState(std::filesystem::path cookies, std::unique_ptr<ApiClient> api);

  std::unique_ptr<ApiClient> api_;
};

}  // namespace quorvel
