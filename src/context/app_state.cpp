/*
 * Builds the shared state record and settles the controller secret before anyone else can see the
 * record. The secret is taken from the configuration file when that holds a usable one, otherwise
 * it is generated. A throwing generator therefore makes creation itself fail.
 */
#include "context/app_state.h"

#include <array>
#include <stdexcept>

#include <openssl/rand.h>

#include "context/settings.h"
#include "util/files.h"
#include "util/yaml_document.h"

namespace quorvel {

// config_path is built from the member data_dir because dir has already been moved from; this
// relies on data_dir being declared before config_path.
AppState::AppState(std::filesystem::path dir)
    : data_dir(std::move(dir)), config_path(data_dir / "clash-configs" / "config.yaml") {}

std::unique_ptr<AppState> AppState::create(std::filesystem::path data_dir, const nlohmann::json& settings) {
  std::unique_ptr<AppState> state(new AppState(std::move(data_dir)));
  state->hold_proxy.set(settings_flag(settings, "holdProxy"));
  state->resume_after_login.set(settings_flag(settings, "autoConnect"));
  state->controller_secret.set(initial_controller_secret(state->config_path));
  return state;
}

std::filesystem::path AppState::settings_file(const std::filesystem::path& data_dir) {
  return data_dir / "tessaly-configs" / "configs.json";
}

std::string initial_controller_secret(const std::filesystem::path& config_path) {
  if (auto text = files::read_file(config_path)) {
    if (auto document = yaml::parse(*text)) {
      const yaml::Node* secret = document->root().get("secret");
      // Only text counts: `secret: 123` or `secret: null` is no secret the core would accept as ours.
      const bool text = secret != nullptr && secret->is_scalar() && secret->scalar_type() == yaml::ScalarType::String;
      if (text && !secret->scalar().empty()) return secret->scalar();
    }
  }
  // Reached when the file can't be read, doesn't parse, or has an absent, non-text or empty
  // secret.
  return generate_controller_secret();
}

std::string generate_controller_secret() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // Without a secure generator the controller would be open to any local process.
    throw std::runtime_error("secure random generator unavailable");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The high half of each byte comes first, so 0xA7 becomes "a7" and the 16 bytes yield 32
  // characters.
  for (const unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0F];
  }
  return hex;
}

}  // namespace quorvel
