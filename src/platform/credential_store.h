#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace quorvel {

// Why a credential store did not answer. Texts never hold a password.
struct CredentialStoreError {
  bool unavailable = false;  // no store can be reached at all, as opposed to a failing one
  std::string text;
};

template <class T>
using CredentialResult = Result<T, CredentialStoreError>;

// The operating system's secure store, holding one password per e-mail for
// this application. Calls may block on the OS: run them on a worker thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Which store this is ("secret-service", "keychain", "none").
  virtual std::string_view name() const = 0;

  // The password kept for `email`; nullopt when none is.
  virtual CredentialResult<std::optional<std::string>> get(const std::string& email) = 0;
  // Replaces whatever was kept for `email`.
  virtual CredentialResult<void> save(const std::string& email, const std::string& password) = 0;
  // Succeeds when nothing was kept.
  virtual CredentialResult<void> remove(const std::string& email) = 0;
};

// For systems without a reachable store: every call reports it unavailable.
std::unique_ptr<CredentialStore> make_no_credential_store();

#ifdef __APPLE__
// The login keychain, through Keychain Services.
std::unique_ptr<CredentialStore> make_keychain_credential_store();
#else
// The Secret Service on the session bus, through libsecret. Reached on each
// call, so a missing bus or daemon only makes that call unavailable.
std::unique_ptr<CredentialStore> make_secret_service_credential_store();
#endif

// The store named by `choice` (QUORVEL_CREDENTIAL_STORE: "keychain" on macOS,
// "secret-service" elsewhere, or "none"), else the platform's own.
Result<std::unique_ptr<CredentialStore>> make_platform_credential_store(std::string_view choice);

}  // namespace quorvel
