#pragma once

#include <memory>

#include "platform/system_proxy.h"

namespace quorvel {

// For systems without known proxy settings: changes nothing and reads as off.
std::unique_ptr<SystemProxy> make_no_system_proxy();

}  // namespace quorvel
