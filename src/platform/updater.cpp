/*
 * Asks a list of HTTP endpoints in turn for a version and compares it with the current one. create
 * refuses an empty list and builds the HTTP client before the object, so a failure there never
 * leaves a half-made Updater. check walks the endpoints through ask, which turns one response into
 * an offer, nothing new or an error; compare_versions settles which.
 */
#include "platform/updater.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>

#include "platform/updater_config.h"
#include "util/user_agent.h"
#include "util/version.h"

namespace quorvel {
namespace {

constexpr auto kCheckTimeout = std::chrono::seconds(30);

// Each round reads one number, then needs a dot or the end: "3.0.10" gives {3, 0, 10}, while "",
// "3.", "v3", "3.1-beta" and a part too large for unsigned long give nullopt.
std::optional<std::vector<unsigned long>> parse_version(const std::string& text) {
  std::vector<unsigned long> parts;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (true) {
    unsigned long part = 0;
    const auto [next, error] = std::from_chars(at, end, part);
    if (error != std::errc() || next == at) return std::nullopt;
    parts.push_back(part);
    if (next == end) return parts;
    if (*next != '.') return std::nullopt;
    at = next + 1;
  }
}

}  // namespace

std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) return std::nullopt;
  const std::size_t length = std::max(left->size(), right->size());
  // Without the zeros "3.1" would order below "3.1.0", because vector comparison puts a prefix
  // first.
  left->resize(length, 0);
  right->resize(length, 0);
  if (*left == *right) return 0;
  return *left < *right ? -1 : 1;
}

Updater::Updater(std::vector<std::string> endpoints, std::string current_version, http::Client client)
    : endpoints_(std::move(endpoints)), current_version_(std::move(current_version)), client_(std::move(client)) {}

Result<Updater> Updater::create(std::vector<std::string> endpoints, std::string current_version) {
  if (endpoints.empty()) return make_error("Updater does not have any endpoints set");
  auto client = http::Client::create({.timeout = kCheckTimeout, .connect_timeout = {}, .user_agent = user_agent()});
  if (!client) return client.error();
  return Updater(std::move(endpoints), std::move(current_version), std::move(*client));
}

Result<Updater> Updater::create_builtin() {
  return create({updater_config::kEndpoints.begin(), updater_config::kEndpoints.end()}, kAppVersion);
}

Result<std::optional<std::string>> Updater::check() const {
  Result<std::optional<std::string>> outcome = make_error("no update endpoint answered");
  for (const auto& endpoint : endpoints_) {
    outcome = ask(endpoint);
    // An empty optional is a success too, so "nothing new" from one endpoint ends the loop.
    if (outcome) break;
  }
  return outcome;
}

Result<std::optional<std::string>> Updater::ask(const std::string& endpoint) const {
  auto response = client_.send({.method = http::Method::Get, .url = endpoint, .headers = {}, .json_body = {}});
  if (!response) return response.error();
  if (response->status == 204) return std::optional<std::string>();
  if (response->status != 200) return make_error("HTTP " + http::status_text(response->status));
  // With exceptions off, a malformed body parses to a discarded value, which fails is_object
  // below. The contains test must come before the lookup, as a const lookup of a missing key is
  // undefined.
  const auto offer = nlohmann::json::parse(response->body, nullptr, false);
  if (!offer.is_object() || !offer.contains("version") || !offer["version"].is_string()) {
    return make_error("the update service's answer has no version");
  }
  const auto offered = offer["version"].get<std::string>();
  const auto order = compare_versions(offered, current_version_);
  if (!order) return make_error("the update service offers an unreadable version: " + offered);
  if (*order > 0) return std::optional<std::string>(offered);
  return std::optional<std::string>();
}

}  // namespace quorvel
