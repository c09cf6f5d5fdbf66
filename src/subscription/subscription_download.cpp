// Getting a subscription: the download itself, when a cached one is still
// good enough, and who may download how often.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "subscription/subscription.h"
#include "util/user_agent.h"

namespace quorvel::subscription {
namespace {

constexpr std::chrono::seconds kDownloadTimeout{30};
constexpr std::chrono::hours kFreshWhileDisconnected{1};
// Reloading the core would interrupt an active connection, so a connected
// client keeps its nodes much longer.
constexpr std::chrono::hours kFreshWhileConnected{18};
constexpr std::chrono::seconds kDownloadInterval{60};

// The subscription URL carries the account's credentials; transport errors
// may quote it.
std::string without_url(std::string text, const std::string& url) {
  if (url.empty()) return text;
  for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) text.erase(at, url.size());
  return text;
}

}  // namespace

Result<SubscriptionManager> SubscriptionManager::create() {
  auto client = http::Client::create({.timeout = kDownloadTimeout, .connect_timeout = {}, .user_agent = user_agent()});
  if (!client) return make_error("http client: " + client.error().text);
  return SubscriptionManager(std::move(client).value());
}

Result<void, DownloadError> SubscriptionManager::download_to(const std::string& url,
                                                              const std::filesystem::path& path,
                                                              const std::string& secret) const {
  // A body the YAML reader would refuse anyway is not worth receiving: the
  // transfer ends as soon as it passes the reader's size limit.
  const std::size_t limit = yaml::Limits{}.max_bytes;
  std::string body;
  bool too_large = false;
  auto streamed = client_.stream({.method = http::Method::Get, .url = url, .headers = {}, .json_body = {}},
                                 [&](std::string_view chunk) {
                                   too_large = chunk.size() > limit - body.size();
                                   if (!too_large) body.append(chunk);
                                   return !too_large;
                                 });
  if (!streamed) return DownloadError::network(without_url(streamed.error().text, url));
  const http::Response& response = streamed->response;
  if (!response.success()) return DownloadError::http_status(static_cast<std::uint16_t>(response.status));
  if (too_large) {
    return DownloadError::content("invalid subscription YAML: yaml document is larger than " +
                                  std::to_string(limit / (1024 * 1024)) + " MiB");
  }
  if (response.body_error) return DownloadError::network(without_url(*response.body_error, url));
  auto patched = patch_yaml(body, secret);
  if (!patched) return DownloadError::content(patched.error().text);
  if (Status stored = store_subscription(path, *patched); !stored) return DownloadError::storage(stored.error().text);
  return {};
}

Freshness SubscriptionManager::is_stale(const std::filesystem::path& path, bool connected,
                                        std::filesystem::file_time_type now) {
  std::error_code failure;
  const auto modified = std::filesystem::last_write_time(path, failure);
  if (failure) return Freshness::Missing;
  if (modified > now) return Freshness::Stale;
  const auto age = now - modified;
  if (age < kFreshWhileDisconnected || (connected && age < kFreshWhileConnected)) return Freshness::Fresh;
  return Freshness::Stale;
}

Status reserve_download(DownloadSlot& slot, std::chrono::steady_clock::time_point now) {
  return slot.with([now](std::optional<std::chrono::steady_clock::time_point>& last) -> Status {
    if (last) {
      // A caller that read the clock before another took the slot sees no time passed, not negative time.
      const auto elapsed = std::max(now - *last, std::chrono::steady_clock::duration::zero());
      if (elapsed < kDownloadInterval) {
        const auto wait = (kDownloadInterval - std::chrono::floor<std::chrono::seconds>(elapsed)).count();
        return make_error("Please wait " + std::to_string(wait) + (wait == 1 ? " second" : " seconds") +
                          " before updating the subscription again.");
      }
    }
    last = now;
    return {};
  });
}

}  // namespace quorvel::subscription
