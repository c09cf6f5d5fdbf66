#pragma once

#include <chrono>
#include <string>

namespace standin {

// RFC 3339 in local time with nanoseconds, the form the core writes in logs and histories.
std::string rfc3339(std::chrono::system_clock::time_point when);
std::string rfc3339_now();

}  // namespace standin
