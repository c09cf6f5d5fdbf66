/*
 * Builds a large YAML subscription in memory as benchmark input. node_name depends on the index
 * alone, so the node list and the groups, written in separate passes, agree on every name, and
 * callers can rebuild the same names. Nothing is random, so each call returns the same bytes.
 */
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace quorvel::bench {

constexpr std::size_t kNodes = 10'000;

// The index picks region and kind by remainder and is padded to four digits: 7 gives region 2,
// "0007" and kind 1, so "🇸🇬 新加坡 0007 | BGP 🚀". The number keeps names distinct, as region and kind
// alone repeat every 15 nodes.
inline std::string node_name(std::size_t i) {
  static const char* const regions[] = {"🇭🇰 香港", "🇯🇵 日本", "🇸🇬 新加坡", "🇺🇸 美国", "🇹🇼 台湾"};
  static const char* const kinds[] = {"IPLC ✈", "BGP 🚀", "中转 ⚡"};
  char number[8];
  std::snprintf(number, sizeof number, "%04zu", i);
  return std::string(regions[i % 5]) + " " + number + " | " + kinds[i % 3];
}

// A large provider's subscription: ss, vmess and trojan nodes in block and
// flow style, quoted passwords that only their quotes keep strings, ws-opts
// flow mappings with plain paths, groups listing every node, and rules.
inline std::string large_subscription() {
  std::string text =
      "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: warning\nsecret: ''\nipv6: false\nproxies:\n";
  for (std::size_t i = 0; i < kNodes; ++i) {
    const std::string n = std::to_string(i);
    const std::string host = "n" + n + ".edge.example.com";
    switch (i % 3) {
      case 0:
        text += "  - {name: \"" + node_name(i) + "\", type: ss, server: " + host +
                ", port: 443, cipher: aes-256-gcm, password: \"0" + n + "\", udp: true}\n";
        break;
      case 1:
        // Zeros pad the last UUID group to 12 digits, so node 1234 ends in 000000001234. The
        // unsigned count would wrap for an index of more than 12 digits.
        text += "  - name: " + node_name(i) + "\n    type: vmess\n    server: " + host +
                "\n    port: 8443\n    uuid: 7f3c2a1e-5b6d-4c8e-9f0a-" + std::string(12 - n.size(), '0') + n +
                "\n    alterId: 0\n    cipher: auto\n    tls: true\n    network: ws\n"
                "    ws-opts: {path: /ws?ed=2048, headers: {Host: a.example}}\n";
        break;
      default:
        text += "  - name: " + node_name(i) + "\n    type: trojan\n    server: " + host +
                "\n    port: 443\n    password: \"true\"\n    sni: !!str 123\n    skip-cert-verify: false\n"
                "    alpn: [h2, http/1.1]\n";
    }
  }
  text += "proxy-groups:\n";
  for (const char* group : {"节点选择", "自动选择", "故障转移"}) {
    text += "  - name: " + std::string(group) + "\n    type: select\n    proxies:\n";
    for (std::size_t i = 0; i < kNodes; ++i) text += "      - " + node_name(i) + "\n";
  }
  text += "rules:\n";
  for (std::size_t i = 0; i < 2'000; ++i) {
    text += "  - DOMAIN-SUFFIX,site" + std::to_string(i) + ".example,节点选择\n";
  }
  // MATCH takes whatever no earlier rule took, so it has to come last.
  return text + "  - GEOIP,CN,DIRECT\n  - MATCH,节点选择\n";
}

}  // namespace quorvel::bench
