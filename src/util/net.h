#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::net {

struct ConnectFailure {
  bool timed_out = false;
  int os_error = 0;  // errno of the failure; 0 for a timeout or a resolver error
  std::string text;
};

// Opens a TCP connection to host:port within `timeout` and closes it again.
// Nothing on success.
std::optional<ConnectFailure> tcp_connect_check(const std::string& host, std::uint16_t port,
                                                std::chrono::milliseconds timeout);

}  // namespace quorvel::net
