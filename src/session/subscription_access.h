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

// A failed download in the service's error terms, as sign-in and updates report it.
ApiError as_api_error(const DownloadError& error);

}  // namespace quorvel::subscription
