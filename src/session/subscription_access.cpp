/*
 * Decides from the account record whether a subscription can be used, and words download failures
 * for their reader. Both functions depend only on their arguments, including the time, so they
 * hold no state and need no lock.
 */
#include "session/subscription_access.h"

#include <string_view>

#include "service/cookie_jar.h"
#include "util/text.h"

namespace quorvel::subscription {
namespace {

// The service states expiry times in China Standard Time.
constexpr const char* kServiceZone = "+08:00";

// "YYYY-MM-DD HH:MM:SS" exactly, in the service's zone: the fields of an
// RFC 3339 time once the zone is written out.
std::optional<UtcTime> parse_service_time(std::string_view text) {
  // "2025-01-02 03:04:05" has 19 characters with the space at index 10; it becomes
  // "2025-01-02T03:04:05+08:00", which is 19:04:05 UTC on January 1.
  constexpr std::size_t kLength = 19;
  constexpr std::size_t kSeparator = 10;
  if (text.size() != kLength || text[kSeparator] != ' ') return std::nullopt;
  std::string stamped(text);
  stamped[kSeparator] = 'T';
  return parse_rfc3339(stamped + kServiceZone);
}

}  // namespace

std::optional<std::string> unavailable_reason(const UserInfo& user, std::chrono::system_clock::time_point now) {
  if (text::trim(user.pc_sub).empty()) return "No subscription is available for this account.";
  const auto expiry = parse_service_time(user.class_expire);
  // The expiry second itself already counts as expired. An expiry that does not parse blocks
  // nothing: the account is then judged by pc_sub alone.
  if (expiry && std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count() >= expiry->seconds) {
    return "Your subscription has expired. Renew it and update the node list.";
  }
  return std::nullopt;
}

std::string download_failure_text(const DownloadError& error, ErrorForm form) {
  const auto in_form = [form](const ApiError& service_form) {
    return form == ErrorForm::Log ? service_form.log_text() : err_to_string(service_form);
  };
  switch (error.kind()) {
    case DownloadError::Kind::HttpStatus: return in_form(ApiError::http_status(error.status()));
    case DownloadError::Kind::Network: return in_form(ApiError::network(error.message()));
    case DownloadError::Kind::Content:
    case DownloadError::Kind::Storage: return error.message();
  }
  return error.message();
}

}  // namespace quorvel::subscription
