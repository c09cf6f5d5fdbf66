#pragma once

#include <memory>
#include <string>

#include "platform/system_proxy.h"

namespace quorvel {

// GNOME proxy settings (schema org.gnome.system.proxy) through the gsettings program.
std::unique_ptr<SystemProxy> make_gsettings_system_proxy(std::string program = "gsettings");

// Whether `program` runs and lists the GNOME proxy schema.
bool gsettings_has_proxy_schema(const std::string& program = "gsettings");

}  // namespace quorvel
