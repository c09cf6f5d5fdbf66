#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "service/api_client.h"
#include "service/models.h"
#include "subscription/subscription.h"

namespace quorvel::subscription {

// Why the account cannot use a subscription, if it cannot.
std::optional<std::string> unavailable_reason(
    const UserInfo& user, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Who reads a failed download's text: the log (sign-in) or the user (updates).
enum class ErrorForm { Log, User };

// An HTTP status or a transport failure in the service client's form; a
// subscription that cannot be used or stored in its own words, whichever the form.
std::string download_failure_text(const DownloadError& error, ErrorForm form);

}  // namespace quorvel::subscription
