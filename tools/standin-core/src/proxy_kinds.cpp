#include "proxy_kinds.h"

#include <algorithm>

namespace standin {
namespace {

const std::vector<ProxyKind>& proxy_kinds() {
  static const std::vector<ProxyKind> kinds = {
      {"ss", "Shadowsocks", {"server", "port", "cipher", "password"}, false},
      {"ssr", "ShadowsocksR", {"server", "port", "cipher", "password", "obfs", "protocol"}, false},
      {"snell", "Snell", {"server", "port", "psk"}, false},
      {"socks5", "Socks5", {"server", "port"}, false},
      {"http", "Http", {"server", "port"}, false},
      {"vmess", "Vmess", {"server", "port", "uuid"}, false},
      {"vless", "Vless", {"server", "port", "uuid"}, false},
      {"trojan", "Trojan", {"server", "port", "password"}, false},
      {"hysteria", "Hysteria", {"server", "port"}, true},
      {"hysteria2", "Hysteria2", {"server", "port", "password"}, true},
      {"tuic", "Tuic", {"server", "port"}, true},
      {"wireguard", "WireGuard", {"server", "port", "private-key"}, true},
      {"ssh", "Ssh", {"server", "port", "username"}, false},
  };
  return kinds;
}

struct GroupKindName {
  std::string_view file_type;
  GroupKind kind;
  std::string_view shown_type;
};

constexpr GroupKindName kGroupKinds[] = {
    {"select", GroupKind::Selector, "Selector"},   {"url-test", GroupKind::URLTest, "URLTest"},
    {"fallback", GroupKind::Fallback, "Fallback"}, {"load-balance", GroupKind::LoadBalance, "LoadBalance"},
    {"relay", GroupKind::Relay, "Relay"},
};

}  // namespace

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
      {kDirect, "Direct"},         {kReject, "Reject"}, {"REJECT-DROP", "RejectDrop"},
      {kCompatible, "Compatible"}, {"PASS", "Pass"},
  };
  return builtins;
}

bool is_builtin_proxy(std::string_view name) {
  const auto& builtins = builtin_proxies();
  return std::any_of(builtins.begin(), builtins.end(), [&](const BuiltinProxy& b) { return b.name == name; });
}

}  // namespace standin
