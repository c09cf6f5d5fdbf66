#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell.h"
#include "service/models.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

class AppState;
class ApiClient;
class Application;

// The service session: the client with its cookie jar, the account of the
// last sign-in or refresh, and whether a user is signed in. Only the
// cookies outlive the process.
class AuthState {
 public:
  // Fails only when the service client cannot be built.
  static Result<std::unique_ptr<AuthState>> create(const AppState& state);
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

namespace auth {

// The data directory and its two subdirectories; failures are ignored.
void ensure_dirs(const AppState& state);

void register_auth_commands(Application& app);

}  // namespace auth
}  // namespace quorvel
