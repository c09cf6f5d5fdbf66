#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace standin {

// How a node names the server it connects to.
enum class ServerAddress {
  None,            // direct, reject, dns: no server of their own
  Port,            // "server" and "port"
  PortOrPortRange  // "server" and either "port" or "port-range" (the range's first port is tested)
};

// A proxy protocol as written in a configuration and as the controller names it.
struct ProxyKind {
  std::string_view file_type;              // "ss"
  std::string_view shown_type;             // "Shadowsocks"
  ServerAddress address;                   // its fields are required too
  std::vector<std::string_view> required;  // further fields that must be present and not empty
  bool udp_by_default;
};

const ProxyKind* find_proxy_kind(std::string_view file_type);

enum class GroupKind { Selector, URLTest, Fallback, LoadBalance, Relay };

std::optional<GroupKind> find_group_kind(std::string_view file_type);  // "select", "url-test", ...
std::string_view group_kind_name(GroupKind kind);                      // "Selector", "URLTest", ...

// Entries every core has whatever the file says.
struct BuiltinProxy {
  std::string_view name;
  std::string_view shown_type;
};
const std::vector<BuiltinProxy>& builtin_proxies();
bool is_builtin_proxy(std::string_view name);

inline constexpr std::string_view kDirect = "DIRECT";
inline constexpr std::string_view kDirectType = "Direct";
inline constexpr std::string_view kReject = "REJECT";
inline constexpr std::string_view kCompatible = "COMPATIBLE";
inline constexpr std::string_view kGlobal = "GLOBAL";

}  // namespace standin
