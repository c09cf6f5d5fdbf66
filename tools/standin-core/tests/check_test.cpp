/*
 * Runs the core's configuration check on files and compares its exit code and output. A single
 * large valid subscription is the base: one test expects it to pass, and the table of broken cases
 * changes one piece of it at a time and expects a particular error. Each test gets a fresh home
 * directory from the fixture. The remaining tests vary the surroundings instead of the text: the
 * working directory, the geo database and an environment switch.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support.h"

namespace standin_test {
namespace {

// A subscription as the client writes it: the provider's file with the client's keys appended.
std::string subscription() {
  // The broken cases below search this text for exact pieces and expect errors with positions
  // counted from 0, such as proxy 6, group 5 or rules[7]. Adding, moving or rewording entries
  // therefore means updating that table. The second proxy takes type, cipher and udp from the
  // anchored defaults through a merge key, and the password "0123" is quoted so that it reads as
  // text.
  return R"(mixed-port: 7890
allow-lan: false
mode: rule
log-level: info
x-node-defaults: &ss-defaults
  type: ss
  cipher: aes-256-gcm
  udp: true
proxies:
  - {name: "🇭🇰 香港 01", server: hk01.example.net, port: 443, type: ss, cipher: aes-256-gcm, password: "0123"}
  - name: "🇭🇰 香港 02"
    <<: *ss-defaults
    server: hk02.example.net
    port: 8443
    password: 'p@ss:word'
  - {name: "🇯🇵 日本 01", type: vmess, server: jp01.example.net, port: 443, uuid: 2f1a6b7c-0000-4000-8000-000000000001, alterId: 0, cipher: auto, tls: true}
  - {name: "🇺🇸 美国 01", type: trojan, server: us01.example.net, port: 443, password: trojan-secret, sni: us01.example.net}
  - {name: "🇸🇬 新加坡 01", type: vless, server: sg01.example.net, port: 443, uuid: 2f1a6b7c-0000-4000-8000-000000000002, network: ws}
  - {name: "🇹🇼 台湾 01", type: hysteria2, server: tw01.example.net, port: 8443, password: hy2-secret}
  - {name: "🇰🇷 韩国 01", type: socks5, server: kr01.example.net, port: 1080}
  - {name: "直连", type: direct}
  - {name: "拦截", type: reject}
  - {name: "DNS 劫持", type: dns}
  - {name: "🇩🇪 德国 01", type: mieru, server: de01.example.net, port-range: 2090-2099, transport: TCP, username: de01-user, password: mieru-secret}
  - {name: "🇩🇪 德国 02", type: mieru, server: de02.example.net, port: 2090, transport: TCP, username: de02-user, password: mieru-secret}
  - {name: "🇬🇧 英国 01", type: anytls, server: uk01.example.net, port: 443, password: anytls-secret, sni: uk01.example.net}
proxy-providers:
  backup:
    type: http
    url: "https://provider.example.net/list.yaml"
    interval: 3600
    path: ./providers/backup.yaml
rule-providers:
  ads:
    type: http
    behavior: domain
    url: "https://provider.example.net/ads.yaml"
    path: ./rules/ads.yaml
proxy-groups:
  - name: "🚀 节点选择"
    type: select
    proxies:
      - "♻️ 自动选择"
      - "🔯 故障转移"
      - "🇭🇰 香港 01"
      - "🇭🇰 香港 02"
      - "🇯🇵 日本 01"
      - "🇺🇸 美国 01"
      - "🇸🇬 新加坡 01"
      - "🇹🇼 台湾 01"
      - "🇰🇷 韩国 01"
      - "🇩🇪 德国 01"
      - "🇩🇪 德国 02"
      - "🇬🇧 英国 01"
      - "直连"
      - DIRECT
  - name: "♻️ 自动选择"
    type: url-test
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies: ["🇭🇰 香港 01", "🇭🇰 香港 02", "🇯🇵 日本 01"]
  - name: "🔯 故障转移"
    type: fallback
    url: http://www.gstatic.com/generate_204
    interval: 300
    proxies: ["🇺🇸 美国 01", "🇸🇬 新加坡 01"]
  - {name: "⚖️ 负载均衡", type: load-balance, strategy: round-robin, proxies: ["🇹🇼 台湾 01", "🇰🇷 韩国 01"]}
  - {name: "📦 备用", type: select, use: [backup]}
  - {name: "🛑 广告拦截", type: select, proxies: [REJECT, DIRECT]}
rules:
  - DOMAIN-SUFFIX,ads.example.com,🛑 广告拦截
  - DOMAIN-SUFFIX,tracker.example.com,拦截
  - DST-PORT,53,DNS 劫持
  - RULE-SET,ads,🛑 广告拦截
  - AND,((DOMAIN-KEYWORD,video),(NETWORK,UDP)),REJECT
  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve
  - GEOIP,CN,DIRECT
  - MATCH,🚀 节点选择
dns:
  enable: true
  enhanced-mode: redir-host
  ipv6: false
  nameserver: [1.1.1.1, 1.0.0.1, 8.8.8.8, 8.8.4.4]
external-controller: 127.0.0.1:4788
secret: "controller-secret"
port: 4780
socks-port: 4781
)";
}

// Changes the first occurrence only, so the piece searched for must be long enough to hit the
// intended spot. A piece that isn't found fails the test and returns the text unchanged, so a
// stale case shows up as such.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A message as it appears inside msg="..." of a log record.
std::string as_logged(const std::string& message) {
  std::string out;
  // Quotes inside the message are written as backslash and quote, as in member \"ghost\"; other
  // characters pass through.
  for (const char c : message) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out;
}

std::string last_line(const std::string& output) {
  // Trailing newlines are dropped first, or the last line would be empty. If no newline is left,
  // find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is returned.
  const std::string trimmed = output.substr(0, output.find_last_not_of('\n') + 1);
  return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

class CheckMode : public ::testing::Test {
 protected:
  // The subscription has a GEOIP rule, which needs this database file to be present in the home
  // directory.
  void SetUp() override { home_.write("Country.mmdb", "geo data"); }
  TempDir home_;
};

TEST_F(CheckMode, AcceptsAGeneratedSubscription) {
  const std::string file = home_.write("config.yaml", subscription());
  const CheckResult result = run_check(home_.path(), file);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  // Comparing the whole output also proves that a valid file produces no warnings or other lines.
  EXPECT_EQ(result.output, "configuration file " + file + " test is successful\n");
}

TEST_F(CheckMode, ResolvesARelativeFileAgainstTheWorkingDirectory) {
  home_.write("config.yaml", subscription());
  const auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is restored right after the run,
  // before any check can report a failure. The expected line shows that the relative name comes
  // back as an absolute path.
  std::filesystem::current_path(home_.path());
  const CheckResult result = run_check(".", "config.yaml");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(last_line(result.output), "configuration file " + home_.path() + "/config.yaml test is successful");
}

// One edit of the valid subscription: from is replaced by to, and expected_error is a part of the
// unescaped message that the check must then report.
struct BrokenCase {
  const char* label;
  std::string from;
  std::string to;
  std::string expected_error;
};

TEST_F(CheckMode, RejectsBrokenConfigurationsWithTheReason) {
  // The searched pieces carry enough context to be hit first. The Japanese node with a closing
  // bracket matches the inline list of group 1, not the bullet in group 0. In the loop case the
  // fallback group gets the first group as a member, and as that group already lists the fallback
  // group, the path returns to its start. Proxies without a name are reported by position alone.
  const std::vector<BrokenCase> cases = {
      {"invalid YAML", "proxies:\n", "proxies: [\n", "yaml: line"},
      {"unknown group member", "\"🇯🇵 日本 01\"]", "\"🇯🇵 日本 99\"]",
       "proxy group 1 (♻️ 自动选择): member \"🇯🇵 日本 99\" not found"},
      {"group without members", "{name: \"🛑 广告拦截\", type: select, proxies: [REJECT, DIRECT]}",
       "{name: \"🛑 广告拦截\", type: select, proxies: []}", "proxy group 5 (🛑 广告拦截): no members"},
      {"missing cipher", "port: 443, type: ss, cipher: aes-256-gcm, ", "port: 443, type: ss, ",
       "proxy 0 (🇭🇰 香港 01): missing field \"cipher\""},
      {"missing password", "port: 443, password: trojan-secret", "port: 443",
       "proxy 3 (🇺🇸 美国 01): missing field \"password\""},
      {"missing server", "server: kr01.example.net, ", "", "proxy 6 (🇰🇷 韩国 01): missing field \"server\""},
      {"invalid port", "port: 1080}", "port: 70000}", "proxy 6 (🇰🇷 韩国 01): invalid port"},
      {"direct without name", "{name: \"直连\", type: direct}", "{type: direct}", "proxy 7: missing field \"name\""},
      {"reject without name", "{name: \"拦截\", type: reject}", "{type: reject}", "proxy 8: missing field \"name\""},
      {"dns without name", "{name: \"DNS 劫持\", type: dns}", "{type: dns}", "proxy 9: missing field \"name\""},
      {"mieru without server", "server: de01.example.net, ", "", "proxy 10 (🇩🇪 德国 01): missing field \"server\""},
      {"mieru without port or port-range", "port-range: 2090-2099, ", "",
       "proxy 10 (🇩🇪 德国 01): missing field \"port\" or \"port-range\""},
      {"mieru port-range backwards", "port-range: 2090-2099", "port-range: 2099-2090",
       "proxy 10 (🇩🇪 德国 01): invalid port-range"},
      {"mieru port-range of one port", "port-range: 2090-2099", "port-range: 2090",
       "proxy 10 (🇩🇪 德国 01): invalid port-range"},
      {"mieru without transport", "transport: TCP, username: de01-user", "username: de01-user",
       "proxy 10 (🇩🇪 德国 01): missing field \"transport\""},
      {"mieru without username", "username: de02-user, ", "", "proxy 11 (🇩🇪 德国 02): missing field \"username\""},
      {"mieru with an empty password", "de02-user, password: mieru-secret", "de02-user, password: \"\"",
       "proxy 11 (🇩🇪 德国 02): missing field \"password\""},
      {"anytls without port", "uk01.example.net, port: 443, ", "uk01.example.net, ",
       "proxy 12 (🇬🇧 英国 01): missing field \"port\""},
      {"anytls without password", "password: anytls-secret, ", "", "proxy 12 (🇬🇧 英国 01): missing field \"password\""},
      {"unsupported type", "type: socks5", "type: carrier-pigeon", "unsupported proxy type: carrier-pigeon"},
      {"duplicate name", "\"🇭🇰 香港 02\"\n    <<", "\"🇭🇰 香港 01\"\n    <<", "proxy 1 (🇭🇰 香港 01): duplicate name"},
      {"unknown provider", "use: [backup]", "use: [missing]", "provider \"missing\" not found"},
      {"group loop", "proxies: [\"🇺🇸 美国 01\", \"🇸🇬 新加坡 01\"]", "proxies: [\"🇺🇸 美国 01\", \"🚀 节点选择\"]",
       "proxy groups form a loop: 🚀 节点选择 -> 🔯 故障转移 -> 🚀 节点选择"},
      {"unknown rule target", "MATCH,🚀 节点选择", "MATCH,Nowhere",
       "rules[7] [MATCH,Nowhere] error: proxy \"Nowhere\" not found"},
      {"unknown rule set", "RULE-SET,ads,", "RULE-SET,tracking,", "rule set \"tracking\" not found"},
      {"unknown rule type", "IP-CIDR,", "IP-RANGE,", "unsupported rule type IP-RANGE"},
      {"bad mode", "mode: rule", "mode: sideways", "invalid mode: sideways"},
  };
  for (const BrokenCase& broken : cases) {
    // Names the failing case in the report, as all cases share the same assertions.
    SCOPED_TRACE(broken.label);
    const std::string file = home_.write("broken.yaml", replaced(subscription(), broken.from, broken.to));
    const CheckResult result = run_check(home_.path(), file);
    EXPECT_EQ(result.exit_code, 1);
    // The message stands inside a quoted log field, so the expected text is escaped the same way.
    // A substring is enough because the rest of the record isn't fixed here.
    EXPECT_NE(result.output.find(as_logged(broken.expected_error)), std::string::npos) << result.output;
    EXPECT_EQ(last_line(result.output), "configuration file " + file + " test failed");
  }
}

TEST_F(CheckMode, GeoRulesNeedTheDatabaseInTheHomeDirectory) {
  // This home lacks the database that the fixture writes, so the otherwise valid subscription
  // fails at its GEOIP rule, the seventh, reported as rules[6].
  TempDir bare_home;
  const std::string file = bare_home.write("config.yaml", subscription());
  const CheckResult result = run_check(bare_home.path(), file);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("rules[6] [GEOIP,CN,DIRECT] error: can't load GeoIP database"), std::string::npos)
      << result.output;
}

TEST_F(CheckMode, RejectSwitchFailsAValidFile) {
  const std::string file = home_.write("config.yaml", subscription());
  // The file is the one that passes without the variable, so the failure can only come from the
  // switch. The output must still have the usual form: an error record and the closing line.
  const CheckResult result = run_check(home_.path(), file, {{"STANDIN_REJECT_CHECK", "1"}});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("level=error"), std::string::npos) << result.output;
  EXPECT_EQ(last_line(result.output), "configuration file " + file + " test failed");
}

}  // namespace
}  // namespace standin_test
