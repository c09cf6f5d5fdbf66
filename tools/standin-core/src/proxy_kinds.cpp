/*
 * Holds the fixed tables of proxy protocols, group kinds and built-in entries, and searches them
 * by name. Lookups are linear and match exactly, including case. The vectors are function-local
 * statics that are built on first use and not changed afterwards, so references and pointers to
 * their elements stay usable while the program runs normally.
 */
#include "proxy_kinds.h"

#include <algorithm>

namespace standin {
namespace {

// Columns follow ProxyKind: file name, shown name, address form, further required fields, UDP
// default. For example, "trojan" needs a server, a port and a password, and has UDP off by
// default.
const std::vector<ProxyKind>& proxy_kinds() {
  using enum ServerAddress;
  static const std::vector<ProxyKind> kinds = {
      {"ss", "Shadowsocks", Port, {"cipher", "password"}, false},
      {"ssr", "ShadowsocksR", Port, {"cipher", "password", "obfs", "protocol"}, false},
      {"snell", "Snell", Port, {"psk"}, false},
      {"socks5", "Socks5", Port, {}, false},
      {"http", "Http", Port, {}, false},
      {"vmess", "Vmess", Port, {"uuid"}, false},
      {"vless", "Vless", Port, {"uuid"}, false},
      {"trojan", "Trojan", Port, {"password"}, false},
      {"hysteria", "Hysteria", Port, {}, true},
      {"hysteria2", "Hysteria2", Port, {"password"}, true},
      {"tuic", "Tuic", Port, {}, true},
      {"wireguard", "WireGuard", Port, {"private-key"}, true},
      {"ssh", "Ssh", Port, {"username"}, false},
      {"mieru", "Mieru", PortOrPortRange, {"transport", "username", "password"}, false},
      {"anytls", "AnyTLS", Port, {"password"}, false},
      {"direct", kDirectType, None, {}, true},
      {"reject", "Reject", None, {}, true},
      {"dns", "Dns", None, {}, true},
  };
  return kinds;
}

struct GroupKindName {
  std::string_view file_type;
  GroupKind kind;
  std::string_view shown_type;
};

// Read in both directions: by file_type when a configuration is loaded and by kind when a group is
// shown. A new GroupKind needs a row here, or its groups would be shown as "Selector".
constexpr GroupKindName kGroupKinds[] = {
    {"select", GroupKind::Selector, "Selector"},   {"url-test", GroupKind::URLTest, "URLTest"},
    {"fallback", GroupKind::Fallback, "Fallback"}, {"load-balance", GroupKind::LoadBalance, "LoadBalance"},
    {"relay", GroupKind::Relay, "Relay"},
};

}  // namespace

// The result points into the static table, so the caller must not free it; nullptr means the type
// is unknown.
const ProxyKind* find_proxy_kind(std::string_view file_type) {
  const auto& kinds = proxy_kinds();
  const auto it =
      std::find_if(kinds.begin(), kinds.end(), [&](const ProxyKind& kind) { return kind.file_type == file_type; });
  return it == kinds.end() ? nullptr : &*it;
}

std::optional<GroupKind> find_group_kind(std::string_view file_type) {
  for (const auto& entry : kGroupKinds) {
    if (entry.file_type == file_type) return entry.kind;
  }
  return std::nullopt;
}

std::string_view group_kind_name(GroupKind kind) {
  for (const auto& entry : kGroupKinds) {
    if (entry.kind == kind) return entry.shown_type;
  }
  return "Selector";
}

const std::vector<BuiltinProxy>& builtin_proxies() {
  static const std::vector<BuiltinProxy> builtins = {
      {kDirect, kDirectType},      {kReject, "Reject"}, {"REJECT-DROP", "RejectDrop"},
      {kCompatible, "Compatible"}, {"PASS", "Pass"},
  };
  return builtins;
}

// GLOBAL is not in this list, since it is a group that ProxyTable adds itself, so the answer for
// it is false.
bool is_builtin_proxy(std::string_view name) {
  const auto& builtins = builtin_proxies();
  return std::any_of(builtins.begin(), builtins.end(), [&](const BuiltinProxy& b) { return b.name == name; });
}

}  // namespace standin
