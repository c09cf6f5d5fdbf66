#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/system_proxy.h"
#include "util/result.h"

namespace quorvel {

// The device name (for example "en0") of the interface that carries the local
// IPv4 address used for outbound traffic.
Result<std::string> outbound_interface();

// macOS proxy settings through the networksetup program. The default network
// service is the one whose hardware port has the device that
// `outbound_device` names, else the first service networksetup lists.
std::unique_ptr<SystemProxy> make_networksetup_system_proxy(
    std::string program = "networksetup",
    std::function<Result<std::string>()> outbound_device = outbound_interface);

}  // namespace quorvel
