#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "net.h"
#include "result.h"

namespace standin {

// What a latency test of one proxy has to reach.
struct DelayTarget {
  enum class Kind { Server, TestUrl, Unreachable };
  Kind kind = Kind::Unreachable;
  Endpoint server;  // Kind::Server
};

struct ProbeOutcome {
  enum class Kind { Answered, Failed, TimedOut };
  Kind kind = Kind::Failed;
  int64_t delay_ms = 0;  // at least 1 when answered: 0 means failure to readers of the history
};

// The host and port of an http:// or https:// URL.
Result<Endpoint> endpoint_of_url(std::string_view url);

// Opens a TCP connection to the target (the test URL's host for a direct entry) within `timeout`.
ProbeOutcome probe(const DelayTarget& target, const Endpoint& test_url, std::chrono::milliseconds timeout);

}  // namespace standin
