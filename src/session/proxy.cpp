/*
 * Writes the program's listeners into the system proxy setting and takes them out again. Enabling
 * sets the HTTP part first and points SOCKS elsewhere when its port differs. Disabling reads the
 * setting and acts when owned recognises it by host and port.
 */
#include "session/proxy.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "util/log.h"

namespace quorvel::proxy {
namespace {

constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr const char* kBypass = "127.0.0.1,localhost,192.168.0.0/16,10.0.0.0/8,*.local";
constexpr std::array<std::string_view, 3> kOwnedHosts{"127.0.0.1", "localhost", "::1"};

spdlog::logger& logger() {
  static const auto instance = log::get("proxy::proxy");
  return *instance;
}

bool owned(const SystemProxySetting& setting, std::uint16_t http_port, std::uint16_t socks_port) {
  const bool loopback = std::find(kOwnedHosts.begin(), kOwnedHosts.end(), setting.host) != kOwnedHosts.end();
  // Either port is enough: with ports 7890 and 7891, localhost:7891 is owned, while localhost:8080
  // or another machine's port 7890 is not.
  return loopback && (setting.port == http_port || setting.port == socks_port);
}

}  // namespace

Status enable_system_proxy(SystemProxy& facility, std::uint16_t http_port, std::uint16_t socks_port) {
  if (Status applied = facility.apply({true, kLoopbackHost, http_port, kBypass}); !applied) {
    return make_error("enable system proxy: " + applied.error().text);
  }
  // With one shared port the separate SOCKS call is skipped.
  if (socks_port != http_port) facility.point_socks_at(kLoopbackHost, socks_port);
  logger().info("system proxy enabled (http={} socks={})", http_port, socks_port);
  return {};
}

Status disable_owned_system_proxy(SystemProxy& facility, std::uint16_t http_port, std::uint16_t socks_port) {
  auto current = facility.read();
  // Ownership cannot be shown without a reading, so nothing is changed and the caller sees success
  // with a warning in the log.
  if (!current) {
    logger().warn("system proxy cleanup skipped; unable to read current proxy: {}", current.error().text);
    return {};
  }
  if (!owned(*current, http_port, socks_port)) return {};
  // The setting may have changed since the owned test; write back what is there now.
  auto latest = facility.read();
  if (!latest) return make_error("read system proxy: " + latest.error().text);
  // Host, port and bypass list are written back as read; just the switch changes.
  SystemProxySetting off = std::move(*latest);
  off.enabled = false;
  if (Status applied = facility.apply(off); !applied) {
    return make_error("disable system proxy: " + applied.error().text);
  }
  logger().info("system proxy disabled");
  return {};
}

}  // namespace quorvel::proxy
