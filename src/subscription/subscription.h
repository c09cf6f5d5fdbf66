#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "util/http.h"
#include "util/locked.h"
#include "util/result.h"
#include "util/yaml_document.h"

namespace quorvel::subscription {

// `path` with the text after the file name's last dot replaced by `extension`
// (config.yaml + "direct.tmp" -> config.direct.tmp).
std::filesystem::path with_extension(const std::filesystem::path& path, std::string_view extension);

// The configuration that lets the core run without any node.
std::string direct_config_text(const std::string& secret);

Status write_direct_config(const std::filesystem::path& path, const std::string& secret);

// Whether the file holds at least one node: a non-empty "proxies" sequence or
// a non-empty "proxy-providers" mapping at the top level. Never fails.
bool has_cached_subscription(const std::filesystem::path& path);

// Writes a patched subscription to `path` through "yaml.tmp" and a rename
// (the temporary is left behind on failure; the next write replaces it),
// then removes leftover backups beside it.
Status store_subscription(const std::filesystem::path& path, std::string_view text);

enum class Freshness { Missing, Fresh, Stale };

// Why a download failed. Its text never contains the URL.
class DownloadError {
 public:
  enum class Kind { HttpStatus, Network, Content, Storage };

  // A non-2xx answer.
  static DownloadError http_status(std::uint16_t status) { return {Kind::HttpStatus, {}, status}; }
  // The transport or the body failed.
  static DownloadError network(std::string text) { return {Kind::Network, std::move(text), 0}; }
  // The body is not a usable subscription: patch_yaml's texts.
  static DownloadError content(std::string text) { return {Kind::Content, std::move(text), 0}; }
  // It could not be written: "create config dir: ...", "write config: ...".
  static DownloadError storage(std::string text) { return {Kind::Storage, std::move(text), 0}; }

  Kind kind() const { return kind_; }
  std::uint16_t status() const { return status_; }  // HttpStatus
  const std::string& message() const { return text_; }

 private:
  DownloadError(Kind kind, std::string text, std::uint16_t status)
      : kind_(kind), text_(std::move(text)), status_(status) {}

  Kind kind_;
  std::string text_;
  std::uint16_t status_;
};

// Downloads subscriptions with its own client: 30-second limit, the
// application's user agent, never a proxy (the system proxy may be our core).
class SubscriptionManager {
 public:
  static Result<SubscriptionManager> create();

  // GET `url`, patch_yaml, then write `path` through "yaml.tmp" and a rename.
  Result<void, DownloadError> download_to(const std::string& url, const std::filesystem::path& path,
                                          const std::string& secret) const;

  // Fresh for an hour, or eighteen while `connected`; a future time is stale.
  static Freshness is_stale(const std::filesystem::path& path, bool connected,
                            std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

 private:
  explicit SubscriptionManager(http::Client client) : client_(std::move(client)) {}

  http::Client client_;
};

// The subscription with the controller, secret, log level and ports set and
// the DNS defaults added; every other value is kept as written.
Result<std::string> patch_yaml(std::string_view text, const std::string& secret);

// Adds the DNS defaults when "dns" (also from a merge) is missing or null;
// whether it did. The error is the YAML layer's text for merges it refuses.
// Precondition: the root is a mapping.
Result<bool> ensure_dns_defaults(yaml::Document& document);

// ensure_dns_defaults on a file, rewritten only when it changed and with its
// modification time kept, so a stale cache never looks fresh.
Result<bool> ensure_cached_dns(const std::filesystem::path& path);

// Stores the current time as "subscriptionUpdatedAt"; the milliseconds stored.
Result<std::uint64_t> record_updated_at(const std::filesystem::path& settings_path);

using DownloadSlot = Locked<std::optional<std::chrono::steady_clock::time_point>>;

// One download a minute: stamps the slot, or says how long to wait.
Status reserve_download(DownloadSlot& slot,
                        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Removes leftover "*.bak", "*.bak2" and "*.bak3" files; errors are ignored.
void cleanup_stale_files(const std::filesystem::path& dir);

}  // namespace quorvel::subscription
