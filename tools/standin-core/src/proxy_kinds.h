#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace standin {

// A proxy protocol as written in a configuration and as the controller names it.
struct ProxyKind {
  std::string_view file_type;              // "ss"
  std::string_view shown_type;             // "Shadowsocks"
  std::vector<std::string_view> required;  // fields that must be present and not empty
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
inline constexpr std::string_view kReject = "REJECT";
inline constexpr std::string_view kCompatible = "COMPATIBLE";
inline constexpr std::string_view kGlobal = "GLOBAL";

}  // namespace standin
