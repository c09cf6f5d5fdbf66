#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <atomic>

#include <nlohmann/json.hpp>

#include "core/mihomo_handle.h"
#include "proxy/parser_keeper.h"
#include "util/file_cache.h"
#include "util/locked.h"
#include "util/result.h"

namespace quorvel {

namespace proxy_mode {
struct ProxyConfig;
}

// The one state record the back end shares for the life of the process.
// Each member is guarded by its own lock (`Locked`) or is atomic, unless
// its comment names another.
class AppState {
 public:
  // Seeds the flags from `settings` and picks the controller secret.
  static std::unique_ptr<AppState> create(std::filesystem::path data_dir, const nlohmann::json& settings);

  // "configs.json" of the data directory at `data_dir`.
  static std::filesystem::path settings_file(const std::filesystem::path& data_dir);

  MihomoHandle core;
  // Held across every change of the connection, under connection_lock.
  Locked<bool> system_proxy_enabled{false};
  Locked<bool> hold_proxy{false};
  Locked<bool> resume_after_login{false};
  Locked<std::optional<std::chrono::steady_clock::time_point>> subscription_download_instant;
  Locked<std::optional<std::string>> subscription_notice;
  Locked<std::string> controller_secret;
  // The running core's "allow-lan" as last read from it or set on it; it
  // counts only while the core is ready.
  Locked<bool> core_allow_lan{false};
  // Held across each allow-lan request and its record, so the records follow
  // the order in which the core took the requests.
  std::mutex allow_lan_order;
  // True while the program has hidden the main window to the tray.
  std::atomic<bool> main_window_hidden{false};
  // Whether the tray shows live rates; on at every start, never persisted.
  std::atomic<bool> traffic_display{true};
  // The groups of the configuration file last read for the selection view;
  // the tray asks for that view every 400 ms while it tests latencies.
  files::FileCache<proxy_mode::ProxyConfig> proxy_config;
  // The parser of GET /proxies answers, kept across that ticker's calls and
  // the window's polls, given up after ten quiet seconds.
  proxy_mode::ParserKeeper proxies_parser{std::chrono::seconds(10)};
  const std::filesystem::path data_dir;
  const std::filesystem::path config_path;

  std::filesystem::path configs_dir() const { return data_dir / "tessaly-configs"; }
  std::filesystem::path clash_configs_dir() const { return data_dir / "clash-configs"; }
  std::filesystem::path configs_json_path() const { return settings_file(data_dir); }

 private:
  explicit AppState(std::filesystem::path dir);
};

// The secret of the configuration at `config_path`, or a fresh random one.
std::string initial_controller_secret(const std::filesystem::path& config_path);

// 32 lower-case hexadecimal characters from the secure random generator.
std::string generate_controller_secret();

}  // namespace quorvel
