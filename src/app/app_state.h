#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/mihomo_handle.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

inline constexpr std::uint16_t kDefaultHttpPort = 4780;
inline constexpr std::uint16_t kDefaultSocksPort = 4781;

// The one state record the back end shares for the life of the process.
class AppState {
 public:
  // Seeds the flags from the settings file and picks the controller secret.
  static std::unique_ptr<AppState> create(std::filesystem::path data_dir);

  MihomoHandle core;
  Locked<bool> system_proxy_enabled{false};
  Locked<bool> hold_proxy{false};
  Locked<bool> resume_after_login{false};
  Locked<std::optional<std::chrono::steady_clock::time_point>> subscription_download_instant;
  Locked<std::optional<std::string>> subscription_notice;
  Locked<std::string> controller_secret;
  const std::filesystem::path data_dir;
  const std::filesystem::path config_path;
  Locked<std::uint16_t> http_port{kDefaultHttpPort};
  Locked<std::uint16_t> socks_port{kDefaultSocksPort};

  std::filesystem::path configs_dir() const { return data_dir / "tessaly-configs"; }
  std::filesystem::path clash_configs_dir() const { return data_dir / "clash-configs"; }
  std::filesystem::path configs_json_path() const { return configs_dir() / "configs.json"; }

 private:
  explicit AppState(std::filesystem::path dir);
};

// The secret of the configuration at `config_path`, or a fresh random one.
std::string initial_controller_secret(const std::filesystem::path& config_path);

// 32 lower-case hexadecimal characters from the secure random generator.
std::string generate_controller_secret();

}  // namespace quorvel
