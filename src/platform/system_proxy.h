#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace quorvel {

// The web, secure-web and SOCKS proxy of the default network service, which
// the facilities always read and write as one unit.
struct SystemProxySetting {
  bool enabled = false;
  std::string host;
  std::uint16_t port = 0;
  std::string bypass;  // entries separated by commas

  bool operator==(const SystemProxySetting&) const = default;
};

// The entries of a bypass list; none for an empty list.
std::vector<std::string> split_bypass(std::string_view bypass);
std::string join_bypass(const std::vector<std::string>& entries);

// The operating system's proxy settings.
class SystemProxy {
 public:
  virtual ~SystemProxy() = default;

  // Which facility this is ("networksetup", "gsettings", "none").
  virtual std::string_view name() const = 0;

  virtual Result<SystemProxySetting> read() = 0;
  virtual Status apply(const SystemProxySetting& setting) = 0;

  // Points a SOCKS proxy at host:port and leaves the web proxies alone: with
  // networksetup that of the first enabled network service, elsewhere the one
  // SOCKS proxy there is. Best effort: every failure is silent.
  virtual void point_socks_at(const std::string& host, std::uint16_t port) = 0;
};

// The facility named by `choice` (QUORVEL_SYSTEM_PROXY: "networksetup",
// "gsettings" or "none"), else networksetup on macOS, and on Linux gsettings
// when it knows the GNOME proxy schema, else none.
Result<std::unique_ptr<SystemProxy>> make_platform_system_proxy(std::string_view choice);

}  // namespace quorvel
