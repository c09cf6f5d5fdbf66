#pragma once

#include <cstdint>

#include "platform/system_proxy.h"
#include "util/result.h"

namespace quorvel::proxy {

// Both operations run system programs and wait for them: call them on a
// blocking-task thread, with the lock of the connection flag held.

// Points the system proxy at the core's listeners on 127.0.0.1. A failure
// leaves whatever was already applied; the caller rolls back.
Status enable_system_proxy(SystemProxy& facility, std::uint16_t http_port, std::uint16_t socks_port);

// Switches the system proxy off, but only when it points at a loopback host
// and at one of the two ports, so a proxy configured by someone else stays.
Status disable_owned_system_proxy(SystemProxy& facility, std::uint16_t http_port, std::uint16_t socks_port);

}  // namespace quorvel::proxy
