/*
 * Picks the credential store from a setting: an empty choice or the platform's own name gives the
 * platform store, "none" gives one whose operations all fail, and another name is an error. The
 * platform name is fixed at compile time, so "keychain" is refused outside macOS.
 */
#include "platform/credential_store.h"

namespace quorvel {
namespace {

#ifdef __APPLE__
constexpr std::string_view kPlatformStore = "keychain";
#else
constexpr std::string_view kPlatformStore = "secret-service";
#endif

class NoCredentialStore : public CredentialStore {
 public:
  std::string_view name() const override { return "none"; }
  CredentialResult<std::optional<std::string>> get(const std::string&) override { return unavailable(); }
  CredentialResult<void> save(const std::string&, const std::string&) override { return unavailable(); }
  CredentialResult<void> remove(const std::string&) override { return unavailable(); }

 private:
  // The true marks the store as unreachable, not failing. Even remove reports this, though a
  // working store counts removing a missing password as success.
  static CredentialStoreError unavailable() { return {true, "no credential store on this system"}; }
};

}  // namespace

std::unique_ptr<CredentialStore> make_no_credential_store() { return std::make_unique<NoCredentialStore>(); }

Result<std::unique_ptr<CredentialStore>> make_platform_credential_store(std::string_view choice) {
  if (choice == "none") return make_no_credential_store();
  if (!choice.empty() && choice != kPlatformStore) {
    return make_error("QUORVEL_CREDENTIAL_STORE: unknown store \"" + std::string(choice) + "\" (expected " +
                      std::string(kPlatformStore) + " or none)");
  }
#ifdef __APPLE__
  return make_keychain_credential_store();
#else
  return make_secret_service_credential_store();
#endif
}

}  // namespace quorvel
