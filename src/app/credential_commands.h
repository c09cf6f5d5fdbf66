#pragma once

namespace quorvel {

class CommandTable;
class CredentialStore;

inline constexpr const char* kNoCredentialStore = "no secure credential store is available";

// Registers `get_saved_password`, `save_password` and `delete_saved_password`,
// the sign-in page's remembered password, kept in `store`. Without a
// reachable store nothing is remembered: reading answers null and saving fails.
void register_credential_commands(CommandTable& table, CredentialStore& store);

}  // namespace quorvel
