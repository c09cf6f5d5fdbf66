/*
 * Adds three commands to the command table, each a thin call into the credential store that turns
 * its result into the reply. A store error takes one of two paths: one marked unavailable is
 * handled per command, while any other is logged and returned with a prefix naming the operation.
 * The handlers hold the store by reference, so it must outlive the table they are registered in.
 */
#include "app/credential_commands.h"

#include <string>

#include "context/command_table.h"
#include "platform/credential_store.h"
#include "util/log.h"

namespace quorvel {
namespace {

std::shared_ptr<spdlog::logger> logger() {
  static const auto instance = log::get("app::credentials");
  return instance;
}

// Neither the e-mail nor the password is logged: the store's own text says enough.
Error store_failure(const std::string& context, const CredentialStoreError& error) {
  logger()->warn("{}: {}", context, error.text);
  return make_error(context + ": " + error.text);
}

void note_unavailable(const CredentialStoreError& error) {
  logger()->warn("no credential store, passwords are not remembered: {}", error.text);
}

}  // namespace

void register_credential_commands(CommandTable& table, CredentialStore& store) {
  table.add(
      "get_saved_password",
      [&store](const std::string& email) -> Result<nlohmann::json> {
        auto password = store.get(email);
        // The outer result says whether the store answered, the inner optional whether it holds a
        // password, so a missing entry becomes null rather than an error.
        if (password) return *password ? nlohmann::json(**password) : nlohmann::json(nullptr);
        if (!password.error().unavailable) return store_failure("read saved password", password.error());
        note_unavailable(password.error());
        return nlohmann::json(nullptr);
      },
      arg::string("email"));
  table.add(
      "save_password",
      [&store](const std::string& email, const std::string& password) -> Status {
        auto saved = store.save(email, password);
        if (saved) return {};
        if (!saved.error().unavailable) return store_failure("save password", saved.error());
        note_unavailable(saved.error());
        // Unlike a read, this must fail, or the caller would take the password as kept.
        return make_error(kNoCredentialStore);
      },
      arg::string("email"), arg::string("password"));
  table.add(
      "delete_saved_password",
      [&store](const std::string& email) -> Status {
        auto removed = store.remove(email);
        if (removed) return {};
        // Nothing can have been kept where no store is.
        if (removed.error().unavailable) return {};
        return store_failure("delete saved password", removed.error());
      },
      arg::string("email"));
}

}  // namespace quorvel
