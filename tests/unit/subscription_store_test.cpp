/*
 * Covers a proxy subscription from download to disk: the provider's YAML gets local control keys,
 * a secret and DNS defaults, bad text is refused, and a failed step leaves the stored file as it
 * was. Patching is tested on strings, read back through the project's parser and PyYAML, so
 * python3 with PyYAML must be installed. Downloads come from a local HTTP server whose handler
 * shares state with the test through a mutex and an atomic. Other tests cover age, throttling,
 * expiry, settings and backup removal.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "session/subscription_access.h"
#include "subscription/subscription.h"
#include "support/local_server.h"
#include "support/ports.h"
#include "support/temp_dir.h"
#include "support/yaml_merge_chain.h"
#include "util/files.h"
#include "util/subprocess.h"
#include "util/user_agent.h"
#include "util/yaml_document.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::permission_bits;
using testing::TempDir;
using Json = nlohmann::ordered_json;

constexpr const char* kSecret = "3f8dc4226e4bfeb87d925732b7124d12";

// What a provider serves: nodes of every common type, names in CJK and emoji,
// values whose quotes or tags are all that keeps them strings, and a flow
// mapping whose plain values some readers would split.
constexpr std::string_view kSubscription = R"(mixed-port: 7890
secret: old-secret
allow-lan: false
port: 7891
dns: ~
proxies:
  - {name: "🇭🇰 香港 01 ✈", type: ss, server: hk.example.com, port: 443, cipher: aes-256-gcm, password: "0123"}
  - name: 日本 vmess 🚀
    type: vmess
    server: 203.0.113.7
    port: 8443
    uuid: 7f3c2a1e-5b6d-4c8e-9f0a-1b2c3d4e5f60
    alterId: 0
    network: ws
    ws-opts: {path: /ws?ed=2048, headers: {Host: a.example}}
  - name: trojan-1
    type: trojan
    server: tr.example.com
    port: 443
    password: "true"
    sni: !!str 123
proxy-groups:
  - name: 节点选择
    type: select
    proxies: [🇭🇰 香港 01 ✈, 日本 vmess 🚀, trojan-1]
rules:
  - DOMAIN-SUFFIX,example.com,节点选择
  - MATCH,DIRECT
)";

// The top-level keys of kSubscription once patched: the subscription's own,
// then the missing control keys in order.
std::vector<std::string> patched_subscription_keys() {
  // secret, port and dns keep their places although their values are replaced, so a key's position
  // says nothing about whether it was patched. mixed-port and allow-lan keep their values too.
  return {"mixed-port", "secret", "allow-lan", "port", "dns", "proxies", "proxy-groups", "rules",
          "external-controller", "log-level", "socks-port"};
}

// One node is enough for patch_yaml to accept a text, so tests about something else build on this
// line.
constexpr std::string_view kOneNode = "proxies:\n  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n";

// The DNS defaults as written under a top-level "dns" key.
constexpr std::string_view kDnsDefaults =
    "  enable: true\n  enhanced-mode: redir-host\n  ipv6: false\n"
    "  nameserver:\n    - 1.1.1.1\n    - 1.0.0.1\n    - 8.8.8.8\n    - 8.8.4.4\n";

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. After a failure the test is marked failed and goes on with an empty document.
yaml::Document parse_ok(std::string_view text) {
  auto parsed = yaml::parse(text);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().text) << "\n" << text;
  return parsed.ok() ? std::move(parsed).value() : yaml::Document();
}

// Like parse_ok, it records a failure and returns an empty string instead of stopping the caller.
std::string patch_ok(std::string_view text, const std::string& secret = kSecret) {
  auto patched = subscription::patch_yaml(text, secret);
  EXPECT_TRUE(patched.ok()) << (patched.ok() ? "" : patched.error().text);
  return patched.ok() ? *patched : std::string();
}

// Lists the keys in the order of entries(), which the callers compare against an exact order. A
// key must be a scalar.
std::vector<std::string> keys_of(const yaml::Node& mapping) {
  std::vector<std::string> keys;
  for (const auto& entry : mapping.entries()) keys.push_back(entry.key.scalar());
  return keys;
}

// The files as PyYAML, a YAML 1.1 reader, loads them, in one JSON array.
Json load_with_pyyaml(const std::vector<std::filesystem::path>& files) {
  // Under -c the first element of sys.argv is "-c" itself, so the files start at index 1. A value
  // that PyYAML turns into a date makes json.dumps raise, so a misread of that kind ends in a
  // failed run.
  std::vector<std::string> args = {
      "-c",
      "import json, sys, yaml\n"
      "print(json.dumps([yaml.safe_load(open(p, encoding='utf-8')) for p in sys.argv[1:]], ensure_ascii=False))\n"};
  for (const auto& file : files) args.push_back(file.string());
  // One interpreter loads all the files, and the array holds them in argument order. A failed run
  // gives an empty array, which is why callers check the size before they index.
  auto output = subprocess::run("python3", args, 60s);
  EXPECT_TRUE(output.ok() && output->succeeded()) << (output.ok() ? output->err : output.error().text);
  return output.ok() && output->succeeded() ? Json::parse(output->out) : Json::array();
}

TEST(SubscriptionStore, ExtensionReplacementTakesTheTextAfterTheLastDot) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  // The text after the last dot is dropped and the new extension put in its place: config.yaml
  // with yaml.tmp becomes config.yaml.tmp, while with direct.tmp it becomes config.direct.tmp.
  // a.b.c loses just its c, and a name without a dot gains one.
  const Case cases[] = {
      {"/d/config.yaml", "yaml.tmp", "/d/config.yaml.tmp"},
      {"/d/config.yaml", "direct.tmp", "/d/config.direct.tmp"},
      {"/d/configs.json", "updated.tmp", "/d/configs.updated.tmp"},
      {"/d/a.b.c", "x", "/d/a.b.x"},
      {"/d/noext", "direct.tmp", "/d/noext.direct.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(subscription::with_extension(c.path, c.extension), c.expected);
}

TEST(SubscriptionStore, DirectConfigIsWrittenWholeWithTheSecret) {
  TempDir dir;
  const auto path = dir.path() / "clash-configs" / "config.yaml";
  ASSERT_TRUE(subscription::write_direct_config(path, "s3cr\"et").ok());
  EXPECT_EQ(*files::read_file(path),
            "port: 4780\nsocks-port: 4781\nallow-lan: false\nmode: direct\nlog-level: info\n"
            "external-controller: 127.0.0.1:4788\nsecret: \"s3cr\"et\"\nproxies: []\nproxy-groups: []\n"
            "rules:\n  - MATCH,DIRECT\n");
  // This is the name with_extension gives for config.yaml and direct.tmp. A finished save must
  // leave nothing under it.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "clash-configs" / "config.direct.tmp"));
}

TEST(SubscriptionStore, DirectConfigFailuresNameTheirStep) {
  TempDir dir;
  ASSERT_TRUE(files::write_atomic(dir.path() / "file", "x").ok());
  // A regular file stands where the parent directory should be, so creating the directory fails
  // with ENOTDIR before anything is written.
  const Status no_dir = subscription::write_direct_config(dir.path() / "file" / "config.yaml", "s");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().text, "create direct configuration directory: Not a directory");

  // A file cannot take the place of a directory, so this fails at the later step, when the content
  // is to be saved under its final name. The temporary file must be gone afterwards.
  ASSERT_TRUE(files::create_dirs(dir.path() / "config.yaml").ok());
  const Status onto_dir = subscription::write_direct_config(dir.path() / "config.yaml", "s");
  ASSERT_FALSE(onto_dir.ok());
  EXPECT_EQ(onto_dir.error().text, "save direct configuration: Is a directory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.direct.tmp"));
}

TEST(SubscriptionStore, ACachedSubscriptionNeedsNodesOrProviders) {
  struct Case {
    const char* content;
    bool has_nodes;
  };
  // Nodes count whether they are written in place, reached through an alias or merged in with <<.
  // A key written in the mapping itself wins over a merged one: the empty proxies list hides the
  // merged nodes and gives false, but does not stand in the way of merged proxy-providers. A
  // proxies value that is a mapping is no node list.
  const Case cases[] = {
      {"proxies:\n  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n", true},
      {"proxy-providers:\n  p: {type: http, url: x}\n", true},
      {"proxies: !!seq [{name: a}]\n", true},
      {"base: &nodes [{name: a}]\nproxies: *nodes\n", true},
      {"base: &b {proxies: [{name: a}]}\n<<: *b\n", true},
      {"base: &b {proxy-providers: {p: {type: http}}}\nproxies: []\n<<: [*b]\n", true},
      {"base: &b {proxies: [{name: a}]}\nproxies: []\n<<: *b\n", false},
      {"proxies: []\nproxy-groups: []\n", false},
      {"proxies: []\nproxy-providers: {}\n", false},
      {"proxies: {a: 1}\n", false},
      {"- proxies\n", false},
      {"proxies: [unterminated\n", false},
  };
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  for (const auto& c : cases) {
    // Each round overwrites the same file, so a failed write has to stop the test; otherwise the
    // check would read the content of the round before.
    ASSERT_TRUE(files::write_atomic(path, c.content).ok());
    EXPECT_EQ(subscription::has_cached_subscription(path), c.has_nodes) << c.content;
  }
  // A missing file is an ordinary false, just like the unterminated YAML above, so callers get no
  // error to handle.
  EXPECT_FALSE(subscription::has_cached_subscription(dir.path() / "missing.yaml"));
}

TEST(PatchYaml, SetsControlKeysWhereTheyStandAndAppendsTheRestInOrder) {
  // The input has secret and port with old values and dns with none, so these three are filled in
  // where they stand. external-controller, log-level and socks-port are absent and follow after
  // the last line in that order. mixed-port keeps 7890.
  const std::string text = patch_ok(
      "secret: old\n"
      "mixed-port: 7890\n"
      "port: 7891\n"
      "dns:\n"
      "proxies:\n"
      "  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n",
      "new");
  // The whole text is compared, so the node line must come back in its flow style and the replaced
  // secret without quotes, since "new" cannot be read as anything but a string.
  EXPECT_EQ(text, "secret: new\nmixed-port: 7890\nport: 4780\ndns:\n" + std::string(kDnsDefaults) +
                      "proxies:\n"
                      "  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n"
                      "external-controller: 127.0.0.1:4788\n"
                      "log-level: info\n"
                      "socks-port: 4781\n");
}

TEST(PatchYaml, KeepsEveryOtherValueAsTheProviderWroteIt) {
  const std::string text = patch_ok(kSubscription);
  const yaml::Document doc = parse_ok(text);
  const yaml::Node& root = doc.root();
  EXPECT_EQ(keys_of(root), patched_subscription_keys());
  EXPECT_EQ(root.get("secret")->scalar(), kSecret);
  EXPECT_EQ(root.get("port")->as_int(), 4780);
  EXPECT_EQ(root.get("socks-port")->as_int(), 4781);
  EXPECT_EQ(root.get("mixed-port")->as_int(), 7890);
  EXPECT_EQ(root.get("allow-lan")->as_bool(), false);

  const auto proxies = root.get("proxies")->items();
  ASSERT_EQ(proxies.size(), 3u);
  struct Expected {
    const yaml::Node* node;
    const char* value;
    const char* tag;
  };
  // The value alone would not show a lost quote: 0123, true and 123 are strings here just because
  // of their quotes or tag, so the type is compared as well. tag() is empty for a quoted string
  // and holds the full form of !!str where the text has that tag.
  const Expected strings[] = {
      {proxies[0].get("name"), "🇭🇰 香港 01 ✈", ""},
      {proxies[0].get("password"), "0123", ""},
      {proxies[1].get("name"), "日本 vmess 🚀", ""},
      {proxies[1].get("ws-opts")->get("path"), "/ws?ed=2048", ""},
      {proxies[1].get("ws-opts")->get("headers")->get("Host"), "a.example", ""},
      {proxies[2].get("password"), "true", ""},
      {proxies[2].get("sni"), "123", "tag:yaml.org,2002:str"},
      {&root.get("proxy-groups")->items()[0].get("proxies")->items()[1], "日本 vmess 🚀", ""},
  };
  for (const auto& s : strings) {
    // get returns null for a key that is not there, so a lost node has to stop the test before it
    // is dereferenced.
    ASSERT_NE(s.node, nullptr);
    EXPECT_EQ(s.node->scalar(), s.value);
    EXPECT_EQ(s.node->scalar_type(), yaml::ScalarType::String) << s.value;
    EXPECT_EQ(s.node->tag(), s.tag) << s.value;
  }
  EXPECT_EQ(proxies[1].get("uuid")->scalar(), "7f3c2a1e-5b6d-4c8e-9f0a-1b2c3d4e5f60");
  EXPECT_EQ(proxies[1].get("alterId")->as_int(), 0);
  // A reader sees the same mapping in flow and block style, so a change of style shows up only
  // when it is asked for. The text checks after it do the same for the written tag and for a plain
  // rule containing commas.
  EXPECT_EQ(proxies[1].get("ws-opts")->collection_style(), yaml::CollectionStyle::Flow);
  EXPECT_THAT(text, HasSubstr("    sni: !!str 123\n"));
  EXPECT_THAT(text, HasSubstr("\n  - DOMAIN-SUFFIX,example.com,节点选择\n"));
}

TEST(PatchYaml, AYaml11ReaderSeesTheSameValues) {
  TempDir dir;
  const auto file = dir.path() / "config.yaml";
  ASSERT_TRUE(files::write_atomic(file, patch_ok(kSubscription)).ok());
  // The patched text goes through a file because PyYAML runs in another process. Its answer comes
  // back as an array, here with one element.
  const Json loaded = load_with_pyyaml({file});
  ASSERT_EQ(loaded.size(), 1u);
  const Json& root = loaded[0];
  // ordered_json keeps the keys in the order they were parsed, so the order PyYAML saw can be
  // compared; plain nlohmann::json would sort them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : root.items()) keys.push_back(key);
  EXPECT_EQ(keys, patched_subscription_keys());
  EXPECT_EQ(root["secret"], kSecret);
  EXPECT_EQ(root["port"], 4780);
  EXPECT_EQ(root["socks-port"], 4781);
  EXPECT_EQ(root["external-controller"], "127.0.0.1:4788");
  EXPECT_EQ(root["log-level"], "info");
  EXPECT_EQ(root["dns"], Json::parse(R"({"enable": true, "enhanced-mode": "redir-host", "ipv6": false,
                                         "nameserver": ["1.1.1.1", "1.0.0.1", "8.8.8.8", "8.8.4.4"]})"));
  const Json& proxies = root["proxies"];
  EXPECT_EQ(proxies[0]["name"], "🇭🇰 香港 01 ✈");
  EXPECT_EQ(proxies[0]["password"], "0123");
  EXPECT_EQ(proxies[1]["name"], "日本 vmess 🚀");
  EXPECT_EQ(proxies[1]["alterId"], 0);
  EXPECT_EQ(proxies[1]["ws-opts"], Json::parse(R"({"path": "/ws?ed=2048", "headers": {"Host": "a.example"}})"));
  EXPECT_EQ(proxies[2]["password"], "true");
  // The tag must survive for this reader too: without it the value would arrive as the number 123,
  // which does not equal the string.
  EXPECT_EQ(proxies[2]["sni"], "123");
  EXPECT_EQ(root["proxy-groups"][0]["proxies"],
            Json::parse(R"(["🇭🇰 香港 01 ✈", "日本 vmess 🚀", "trojan-1"])"));
}

TEST(PatchYaml, TheSecretStaysAStringForEveryReader) {
  // Each would be read as a number, a boolean, null, a date or a special
  // value by YAML 1.1 or 1.2 if written plain.
  const std::vector<std::string> secrets = {"0123", "12345", "1_000", "1:20", "0x1F", "0b101", "+12", "1e3", ".5",
                                            ".inf", "true", "yes", "NO", "on", "null", "~", "", "2001-12-14", "=",
                                            "<<", "#hash", "a: b", "'quoted", "密钥 🔑", kSecret};
  TempDir dir;
  std::vector<std::filesystem::path> outputs;
  // The file number is the index of its secret, and outputs keeps the same order, so the results
  // of the single PyYAML run can be matched by index afterwards.
  for (std::size_t i = 0; i < secrets.size(); ++i) {
    const std::string text = patch_ok(kOneNode, secrets[i]);
    const yaml::Document doc = parse_ok(text);
    EXPECT_EQ(doc.root().get("secret")->scalar(), secrets[i]);
    // A plain 12345 would have the same scalar text as a quoted one, so the type is what shows
    // that the quotes were written.
    EXPECT_EQ(doc.root().get("secret")->scalar_type(), yaml::ScalarType::String) << secrets[i];
    outputs.push_back(dir.path() / ("config" + std::to_string(i) + ".yaml"));
    ASSERT_TRUE(files::write_atomic(outputs.back(), text).ok());
  }
  const Json loaded = load_with_pyyaml(outputs);
  // Without this, a failed Python run would leave an empty array and the loop would index past its
  // end.
  ASSERT_EQ(loaded.size(), secrets.size());
  for (std::size_t i = 0; i < secrets.size(); ++i) EXPECT_EQ(loaded[i]["secret"], secrets[i]) << secrets[i];
}

TEST(PatchYaml, DnsDefaultsReplaceOnlyAMissingOrNullValue) {
  struct Case {
    const char* dns_line;  // empty: no "dns" key
    const char* kept;      // the value as written back; empty: the defaults
  };
  // The spellings of null, including a key with no value and a tagged one, get the defaults.
  // Values that are merely empty or false-like, such as {}, [], 0 or a quoted empty string, are
  // the provider's choice and stay.
  const Case cases[] = {
      {"", ""},
      {"dns:\n", ""},
      {"dns: ~\n", ""},
      {"dns: null\n", ""},
      {"dns: !!null ''\n", ""},
      {"dns: {}\n", "{}"},
      {"dns: {enable: false}\n", "{enable: false}"},
      {"dns: 0\n", "0"},
      {"dns: ''\n", "''"},
      {"dns: []\n", "[]"},
  };
  for (const auto& c : cases) {
    // mode stands first, so a dns key present in the input has index 1. Without one the patched
    // mapping ends with dns, after the other added keys.
    const std::string input = "mode: rule\n" + std::string(c.dns_line) + std::string(kOneNode);
    const std::string text = patch_ok(input);
    const yaml::Document doc = parse_ok(text);
    const auto keys = keys_of(doc.root());
    // A key that was there keeps its place, a missing one comes last.
    EXPECT_EQ(keys[std::string(c.dns_line).empty() ? keys.size() - 1 : 1], "dns") << input;
    const yaml::Node& dns = *doc.root().get("dns");
    if (std::string(c.kept).empty()) {
      EXPECT_EQ(keys_of(dns), (std::vector<std::string>{"enable", "enhanced-mode", "ipv6", "nameserver"})) << input;
    } else {
      // The kept value is compared as text between line ends, so writing {} or the quotes in
      // another style would fail even though it parses the same.
      EXPECT_THAT(text, HasSubstr("\ndns: " + std::string(c.kept) + "\n")) << input;
    }
  }
}

TEST(PatchYaml, NeedsNodesOrProviders) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // An empty proxies list is accepted when a provider is present. A root that is a list or a plain
  // scalar is valid YAML, so it gets the message about missing nodes and not one about the syntax.
  const Case cases[] = {
      {"proxies: []\nproxy-providers:\n  p: {type: http, url: http://x/sub, path: ./p.yaml}\n", true},
      {"proxies: !!seq [{name: a}]\n", true},
      {"base: &nodes [{name: a}]\nproxies: *nodes\n", true},
      {"proxies: []\n", false},
      {"proxies: []\nproxy-providers: {}\n", false},
      {"proxies: {a: 1}\n", false},
      {"proxy-groups: [{name: g, type: select, proxies: [DIRECT]}]\n", false},
      {"- proxies\n", false},
      {"just text\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto patched = subscription::patch_yaml(c.text, kSecret);
    EXPECT_EQ(patched.ok(), c.accepted) << c.text;
    // If the check above has already failed because a text was wrongly accepted, there is no error
    // to read, hence the second condition.
    if (!c.accepted && !patched.ok()) {
      EXPECT_EQ(patched.error().text, "subscription contains no proxies or proxy-providers") << c.text;
    }
  }
}

TEST(PatchYaml, NodesAndDnsAreReadThroughMergeChains) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  // Both depths are under the limit of 64 merge levels that hostile_cases crosses with 65, so they
  // have to be followed to the end and not refused.
  for (const int levels : {20, 40}) {
    // Names the anchor of the chain's outermost mapping, so merge_chain(20) has to define m20 for
    // the alias to resolve.
    const std::string top = "*m" + std::to_string(levels);
    const std::string chain = testing::merge_chain(levels) + "nodes: &nodes {proxies: [{name: a, type: ss}]}\n";
    // The root merges the chain, a mapping with the nodes and one with dns. Neither proxies nor
    // dns is written at the root itself, so both can be found through the merge alone.
    const std::string with_dns = chain + "resolver: &dns {dns: {enable: false}}\n<<: [" + top + ", *nodes, *dns]\n";
    const std::string without_dns = chain + "<<: [" + top + ", *nodes]\n";

    ASSERT_TRUE(files::write_atomic(path, with_dns).ok());
    EXPECT_TRUE(subscription::has_cached_subscription(path)) << levels;
    auto changed = subscription::ensure_cached_dns(path);
    ASSERT_TRUE(changed.ok()) << changed.error().text;
    // false means that no defaults were needed: the merged dns was seen and the file left as it
    // is.
    EXPECT_FALSE(*changed) << levels;
    // get looks at the root's own keys and not at merged ones, as this null shows. A dns key added
    // by the patch would be found here and would override the provider's merged value.
    EXPECT_EQ(parse_ok(patch_ok(with_dns)).root().get("dns"), nullptr) << "the merged dns is kept, " << levels;

    // The same chain without a dns anywhere must get the defaults, so the search through the
    // merges has to be able to end with nothing found.
    const yaml::Document patched = parse_ok(patch_ok(without_dns));
    ASSERT_NE(patched.root().get("dns"), nullptr) << levels;
    EXPECT_EQ(keys_of(*patched.root().get("dns")),
              (std::vector<std::string>{"enable", "enhanced-mode", "ipv6", "nameserver"}));
  }
}

TEST(PatchYaml, AnAliasedNodeListStaysValidWhenTheSecretIsReplaced) {
  // The anchor sits on the replaced value; the alias after it must still resolve.
  const std::string text = patch_ok("secret: &s old\nproxies:\n  - {name: *s, type: ss}\n", "new");
  const yaml::Document doc = parse_ok(text);
  EXPECT_EQ(doc.root().get("secret")->scalar(), "new");
  const yaml::Node& name = *doc.root().get("proxies")->items()[0].get("name");
  // Two results are accepted: the alias is still there and resolves to the old value, or it was
  // replaced by that value. Resolving to "new" would rename the node.
  EXPECT_EQ(name.is_alias() ? doc.resolve(name)->scalar() : name.scalar(), "old");
}

// The loop runs from 0 to 10,000 inclusive and so writes 10,001 aliases, one over the limit. YAML
// allows the trailing comma in a flow sequence, so the count is the reason for the refusal. The
// aliases stand on the second line, which the expected error names.
std::string alias_bomb() {
  std::string text = "a: &a x\nproxies: [";
  for (int i = 0; i <= 10'000; ++i) text += "*a, ";
  return text + "]\n";
}

// 65 brackets alone pass the limit of 64 levels, before the mapping and the list around them are
// counted. They are balanced, so depth is the one thing wrong with the text.
std::string deep_nesting() { return "proxies:\n  - " + std::string(65, '[') + std::string(65, ']') + "\n"; }

// The padding is exactly 32 MiB, so the node line, the comment mark and the newline push the text
// over the limit. Being a comment, it leaves the document otherwise acceptable.
std::string oversized() {
  std::string text(kOneNode);
  text += "# " + std::string(32 * 1024 * 1024, 'x') + "\n";
  return text;
}

// name is also a segment of the URL the test server matches, so it may hold just lower-case
// letters and hyphens. error_start is a prefix because some messages go on with details from the
// parser.
struct HostileCase {
  std::string name;
  std::string text;
  std::string error_start;
};

// Built once on the first call and shared by the direct patching test, the served bodies and the
// download failures, as one text alone takes more than 32 MiB. The order of the cases does not
// matter.
const std::vector<HostileCase>& hostile_cases() {
  static const std::vector<HostileCase> cases = {
      {"alias-bomb", alias_bomb(), "invalid subscription YAML: yaml document has more than 10000 aliases at line 2"},
      {"deep", deep_nesting(), "invalid subscription YAML: yaml document nests deeper than 64 levels at line 2"},
      {"huge", oversized(), "invalid subscription YAML: yaml document is larger than 32 MiB"},
      {"not-yaml", "<html>\n  <body>: [oops\n", "invalid subscription YAML: invalid yaml: "},
      {"duplicate", "proxies: [{name: a}]\nproxies: [{name: b}]\n",
       "invalid subscription YAML: invalid yaml: duplicate key"},
      {"merge-chain", testing::merge_chain(65) + std::string(kOneNode),
       "invalid subscription YAML: yaml merges nest deeper than 64 levels"},
  };
  return cases;
}

// What the test server answers 200 with, by name.
const std::map<std::string, std::string>& served_bodies() {
  // The server's handler reads this map as well as the test. The language initialises a function's
  // static once even when threads meet there, and the map is const afterwards, so reading it needs
  // no lock.
  static const std::map<std::string, std::string> bodies = [] {
    std::map<std::string, std::string> all = {{"ok", std::string(kSubscription)},
                                              {"empty", "proxies: []\nproxy-groups: []\n"}};
    // emplace ignores a name that is already present, so a new hostile case must not be called
    // "ok" or "empty". The names "drop" and "endless" are taken too, since the handler tests for
    // them first.
    for (const auto& c : hostile_cases()) all.emplace(c.name, c.text);
    return all;
  }();
  return bodies;
}

TEST(PatchYaml, RefusesHostileText) {
  for (const auto& c : hostile_cases()) {
    auto patched = subscription::patch_yaml(c.text, kSecret);
    ASSERT_FALSE(patched.ok()) << c.name;
    EXPECT_THAT(patched.error().text, StartsWith(c.error_start)) << c.name;
  }
}

// Serves each of served_bodies() under /{name}/PATHSECRET; "drop" breaks off
// in the middle of the body, "endless" streams 40 MiB of node lines and counts
// what it could hand over, any other name answers 404.
class SubscriptionDownload : public ::testing::Test {
 protected:
  // Creating the manager can fail, so it happens here, where ASSERT works, and not in a
  // constructor; a fatal failure in SetUp keeps the test body from running. The file with the word
  // "previous" gives the failure tests something that must survive.
  void SetUp() override {
    auto manager = subscription::SubscriptionManager::create();
    ASSERT_TRUE(manager.ok()) << manager.error().text;
    manager_.emplace(std::move(manager).value());
    ASSERT_TRUE(files::create_dirs(config_.parent_path()).ok());
    ASSERT_TRUE(files::write_atomic(config_, "previous\n").ok());
  }

  // The path and the query each carry a marker word, so that expect_no_url can tell when either
  // part of the address appears in a message.
  std::string url(const std::string& name) const {
    return server_.url("/" + name + "/PATHSECRET?token=QUERYSECRET&flag=1");
  }

  Result<void, subscription::DownloadError> download(const std::string& url) const {
    return manager_->download_to(url, config_, kSecret);
  }

  // Every form of the error: what is logged and what the user sees.
  static void expect_no_url(const subscription::DownloadError& error, const std::string& url) {
    using subscription::ErrorForm;
    for (const std::string& text : {error.message(), subscription::download_failure_text(error, ErrorForm::Log),
                                    subscription::download_failure_text(error, ErrorForm::User)}) {
      // The parts are looked for separately, since a message could shorten the address and still
      // give away the path or the token. The host may be named: the refused connection is expected
      // to mention 127.0.0.1.
      EXPECT_THAT(text, Not(HasSubstr(url)));
      EXPECT_THAT(text, Not(HasSubstr("PATHSECRET")));
      EXPECT_THAT(text, Not(HasSubstr("QUERYSECRET")));
    }
  }

  // The handler writes this string on a server thread, so it is read under the same mutex and
  // returned as a copy that stays valid after the lock is released.
  std::string user_agent_seen() {
    std::lock_guard lock(mutex_);
    return user_agent_seen_;
  }

  // The second check covers the temporary file a download writes beside the target, which must not
  // remain when the text was refused.
  void expect_previous_file_kept() const {
    EXPECT_EQ(*files::read_file(config_), "previous\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "clash-configs" / "config.yaml.tmp"));
  }

  // 8 MiB more than the 32 MiB limit. The margin leaves room for data already sent but unread, so
  // a client that stops at the limit can be told from one that reads everything.
  static constexpr std::size_t kEndlessBytes = 40 * 1024 * 1024;

  // The order of the members matters. config_ is built from dir_, and server_ comes after the
  // counter, the mutex and the string its handler uses. Members are destroyed in reverse, so these
  // outlive the server, and the manager is gone before it.
  TempDir dir_;
  std::filesystem::path config_ = dir_.path() / "clash-configs" / "config.yaml";
  // Increased on a server thread while the test may be reading it, hence atomic.
  std::atomic<std::size_t> served_{0};
  std::mutex mutex_;
  std::string user_agent_seen_;
  LocalServer server_{[this](httplib::Server& s, LocalServer&) {
    // httplib matches the path without the query string, so the pattern ends at PATHSECRET
    // although the requests carry a token. The first group is the name of the body to serve.
    s.Get(R"(/([a-z-]+)/PATHSECRET)", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        user_agent_seen_ = request.get_header_value("User-Agent");
      }
      const std::string name = request.matches[1];
      if (name == "drop") {
        // The response promises 1000 bytes, sends 9 and then returns false, which makes httplib
        // give up the connection. The client sees a body shorter than its Content-Length.
        response.set_content_provider(1000, "text/yaml", [](size_t, size_t, httplib::DataSink& sink) {
          sink.write("proxies:\n", 9);
          return false;
        });
      } else if (name == "endless") {
        // httplib calls this again with a growing offset until the promised length is reached or
        // it returns false. Just the first call, at offset 0, starts with the proxies key; the
        // later ones continue its list.
        response.set_content_provider(kEndlessBytes, "text/yaml", [this](size_t offset, size_t, httplib::DataSink& sink) {
          static const std::string line = "  - {name: n, type: socks5, server: 127.0.0.1, port: 1}\n";
          std::string chunk = offset == 0 ? "proxies:\n" : "";
          while (chunk.size() < 64 * 1024) chunk += line;
          // A chunk is filled with whole lines until it holds at least 64 KiB, so the last one may
          // overshoot. It is cut to what remains, since the length was announced in advance.
          chunk.resize(std::min(chunk.size(), kEndlessBytes - offset));
          if (!sink.write(chunk.data(), chunk.size())) return false;
          // Counted after the write succeeded, so a chunk that could not be sent because the
          // client had hung up is left out.
          served_ += chunk.size();
          return true;
        });
      } else if (const auto body = served_bodies().find(name); body != served_bodies().end()) {
        response.set_content(body->second, "text/yaml");
      } else {
        response.status = 404;
        response.set_content("no such subscription", "text/plain");
      }
    });
  }};
  std::optional<subscription::SubscriptionManager> manager_;
};

TEST_F(SubscriptionDownload, StoresThePatchedSubscriptionPrivately) {
  // Backups put there beforehand must be cleared away by a successful download. The listing at the
  // end has to be exactly config.yaml, which rules out a leftover temporary file as well.
  const auto dir = config_.parent_path();
  for (const char* leftover : {"config.yaml.bak", "config.yaml.bak2", "config.yaml.bak3"}) {
    ASSERT_TRUE(files::write_atomic(dir / leftover, "old").ok());
  }
  ASSERT_TRUE(download(url("ok")).ok());
  // The stored bytes must equal what patch_yaml gives for the same text and secret, so the
  // download adds no changes of its own.
  EXPECT_EQ(*files::read_file(config_), patch_ok(kSubscription));
  EXPECT_EQ(permission_bits(config_), 0600u);
  EXPECT_EQ(user_agent_seen(), user_agent());
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"config.yaml"});
}

TEST_F(SubscriptionDownload, CreatesMissingDirectoriesPrivately) {
  const auto nested = dir_.path() / "a" / "b" / "config.yaml";
  ASSERT_TRUE(manager_->download_to(url("ok"), nested, kSecret).ok());
  EXPECT_TRUE(subscription::has_cached_subscription(nested));
  // Both directories are missing beforehand, and the mode is checked on the outer one too, since
  // setting it on the innermost alone would leave the outer one with the default.
  EXPECT_EQ(permission_bits(dir_.path() / "a"), 0700u);
  EXPECT_EQ(permission_bits(dir_.path() / "a" / "b"), 0700u);
}

TEST_F(SubscriptionDownload, AnErrorStatusIsReportedAsTheStatus) {
  // The name fits the server's route but is not among the served bodies, so the handler answers
  // 404 with a body. That body must not be taken for a subscription.
  auto result = download(url("missing"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), subscription::DownloadError::Kind::HttpStatus);
  EXPECT_EQ(result.error().status(), 404);
  EXPECT_EQ(subscription::download_failure_text(result.error(), subscription::ErrorForm::Log),
            "unexpected HTTP status: 404");
  // The same error has a longer text for the log and a short one for the user.
  EXPECT_EQ(subscription::download_failure_text(result.error(), subscription::ErrorForm::User), "HTTP 404");
  expect_previous_file_kept();
}

TEST_F(SubscriptionDownload, FailuresKeepTheFileAndNeverNameTheUrl) {
  // Nothing is expected to listen on a port that was just found free, so the connection is
  // refused. This address is built by hand but carries the same marker words as url().
  const std::string refused_url =
      "http://127.0.0.1:" + std::to_string(testing::free_loopback_port()) + "/sub/PATHSECRET?token=QUERYSECRET";
  using Kind = subscription::DownloadError::Kind;
  struct Case {
    std::string url;
    Kind kind;
    std::string error_start;
  };
  std::vector<Case> cases = {
      {refused_url, Kind::Network, "Failed to connect to 127.0.0.1 port"},
      {url("drop"), Kind::Network, "transfer closed"},
      {url("empty"), Kind::Content, "subscription contains no proxies or proxy-providers"},
  };
  // The hostile texts must fail in a download with the same messages as in patch_yaml, and count
  // as a fault of the content and not of the network.
  for (const auto& c : hostile_cases()) cases.push_back({url(c.name), Kind::Content, c.error_start});
  for (const auto& c : cases) {
    auto result = download(c.url);
    ASSERT_FALSE(result.ok()) << c.url;
    EXPECT_EQ(result.error().kind(), c.kind) << c.url;
    EXPECT_THAT(result.error().message(), StartsWith(c.error_start)) << c.url;
    expect_no_url(result.error(), c.url);
    expect_previous_file_kept();
  }
}

TEST_F(SubscriptionDownload, AnOversizedBodyIsCutOffAtTheLimitAndNothingIsWritten) {
  auto result = download(url("endless"));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), subscription::DownloadError::Kind::Content);
  // The message is the same as for a complete text that is too large, although here the transfer
  // was broken off.
  EXPECT_EQ(result.error().message(), "invalid subscription YAML: yaml document is larger than 32 MiB");
  expect_previous_file_kept();
  // The exact number of bytes depends on socket buffers and timing, so the test asks only that the
  // server could not hand over all 40 MiB.
  EXPECT_LT(served_.load(), kEndlessBytes) << "the client read the whole body before refusing it";
}

TEST_F(SubscriptionDownload, WriteFailuresNameTheirStep) {
  ASSERT_TRUE(files::write_atomic(dir_.path() / "file", "x").ok());
  // The download itself succeeds here, so the error has to be of the storage kind and name the
  // step that failed on disk.
  auto no_dir = manager_->download_to(url("ok"), dir_.path() / "file" / "config.yaml", kSecret);
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().kind(), subscription::DownloadError::Kind::Storage);
  EXPECT_EQ(no_dir.error().message(), "create config dir: Not a directory");

  ASSERT_TRUE(files::create_dirs(dir_.path() / "taken.yaml").ok());
  // taken.yaml is a directory, so the new content can be written beside it but not put in its
  // place. Unlike write_direct_config, which removes its temporary file in this situation, the
  // download leaves it.
  auto onto_dir = manager_->download_to(url("ok"), dir_.path() / "taken.yaml", kSecret);
  ASSERT_FALSE(onto_dir.ok());
  EXPECT_EQ(onto_dir.error().message(), "write config: Is a directory");
  // Left for the next download to overwrite.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "taken.yaml.tmp"));
}

TEST(SubscriptionFreshness, DependsOnAgeAndConnection) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  ASSERT_TRUE(files::write_atomic(path, kOneNode).ok());
  // The current time is passed to is_stale as this value plus the age, so the ages are exact and
  // do not depend on how long the test takes.
  const auto modified = std::filesystem::file_time_type::clock::now() - 100h;
  std::filesystem::last_write_time(path, modified);
  using F = subscription::Freshness;
  struct Case {
    std::filesystem::file_time_type::duration age;
    F disconnected;
    F connected;
  };
  // A file becomes stale on reaching the limit: 3600 seconds while disconnected, 64800 seconds, or
  // 18 hours, while connected. So 3599 is fresh and 3600 stale without a connection. A
  // modification time in the future, age -1, is stale in both cases.
  const Case cases[] = {
      {0s, F::Fresh, F::Fresh},
      {3599s, F::Fresh, F::Fresh},
      {3600s, F::Stale, F::Fresh},
      {64799s, F::Stale, F::Fresh},
      {64800s, F::Stale, F::Stale},
      {-1s, F::Stale, F::Stale},
  };
  for (const auto& c : cases) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(c.age).count();
    EXPECT_EQ(subscription::SubscriptionManager::is_stale(path, false, modified + c.age), c.disconnected) << age;
    EXPECT_EQ(subscription::SubscriptionManager::is_stale(path, true, modified + c.age), c.connected) << age;
  }
  // A file that does not exist has its own answer, apart from stale, even while connected.
  EXPECT_EQ(subscription::SubscriptionManager::is_stale(dir.path() / "missing.yaml", true), F::Missing);
}

TEST(SubscriptionThrottle, OneDownloadAMinute) {
  // An invented moment: reserve_download takes the time as an argument, so the test covers a
  // minute without sleeping.
  const auto first = std::chrono::steady_clock::time_point{} + 1000h;
  struct Case {
    std::chrono::steady_clock::duration gap;
    const char* error;  // empty: allowed
  };
  // The remaining time is rounded up to whole seconds. After 500 ms, 59.5 seconds are left and 60
  // are named; after 59.2 seconds, 0.8 are left, giving "1 second" in the singular. A clock 2
  // seconds behind the first download still names 60 and not 62. At exactly 60 seconds the next
  // download is allowed.
  const Case cases[] = {
      {0ms, "Please wait 60 seconds before updating the subscription again."},
      {500ms, "Please wait 60 seconds before updating the subscription again."},
      {1s, "Please wait 59 seconds before updating the subscription again."},
      {59200ms, "Please wait 1 second before updating the subscription again."},
      {-2s, "Please wait 60 seconds before updating the subscription again."},
      {60s, ""},
      {90s, ""},
  };
  for (const auto& c : cases) {
    // The slot remembers the last download that was allowed, so each case needs a new one.
    subscription::DownloadSlot slot;
    ASSERT_TRUE(subscription::reserve_download(slot, first).ok());
    const Status second = subscription::reserve_download(slot, first + c.gap);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(c.gap).count();
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(second.ok()) << gap;
      EXPECT_EQ(slot.get(), first + c.gap) << gap;
    } else {
      ASSERT_FALSE(second.ok()) << gap;
      EXPECT_EQ(second.error().text, c.error) << gap;
      // A refusal leaves the first time in place, while an allowed download replaces it.
      EXPECT_EQ(slot.get(), first) << gap;
    }
  }
}

TEST(SubscriptionThrottle, ARefusedAttemptDoesNotRestartTheWait) {
  const auto first = std::chrono::steady_clock::time_point{} + 1000h;
  subscription::DownloadSlot slot;
  ASSERT_TRUE(subscription::reserve_download(slot, first).ok());
  // If the refusal at 59 seconds were recorded, the attempt at 60 would have to wait as well. That
  // one is allowed and starts a new minute, so 61 is refused again.
  EXPECT_FALSE(subscription::reserve_download(slot, first + 59s).ok());
  EXPECT_TRUE(subscription::reserve_download(slot, first + 60s).ok());
  EXPECT_FALSE(subscription::reserve_download(slot, first + 61s).ok());
}

TEST(SubscriptionAvailability, NeedsALinkAndAnUnexpiredClass) {
  // 2026-03-01 08:00:00 in UTC+8 is midnight UTC.
  const auto midnight = std::chrono::sys_days(std::chrono::year(2026) / 3 / 1);
  constexpr const char* kNone = "No subscription is available for this account.";
  constexpr const char* kExpired = "Your subscription has expired. Renew it and update the node list.";
  struct Case {
    const char* link;
    const char* expiry;
    std::chrono::system_clock::time_point now;
    const char* reason;  // empty: usable
  };
  // An expiry equal to the current time counts as expired, one millisecond earlier does not. A
  // text that is not exactly date, space and time, or names an impossible moment such as 30
  // February or hour 24, is ignored, and the subscription stays usable even a year later. The link
  // is judged first: the last row is long past its date, yet the answer is that there is no
  // subscription.
  const Case cases[] = {
      {"https://sub.example/x", "2026-03-01 08:00:00", midnight, kExpired},
      {"https://sub.example/x", "2026-03-01 08:00:00", midnight + 365 * 24h, kExpired},
      {"https://sub.example/x", "2026-03-01 08:00:00", midnight - 1s, ""},
      {"https://sub.example/x", "2026-03-01 08:00:00", midnight - 1ms, ""},
      {"https://sub.example/x", "2026-03-01 08:00:01", midnight, ""},
      {"https://sub.example/x", "2026-03-01", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "2026-3-1 08:00:00", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "2026-03-01T08:00:00", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "2026-02-30 08:00:00", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "2026-03-01 24:00:00", midnight + 365 * 24h, ""},
      {"https://sub.example/x", " 2026-03-01 08:00:00", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "2026-03-01 08:00:00 ", midnight + 365 * 24h, ""},
      {"https://sub.example/x", "", midnight, ""},
      {"", "2099-01-01 00:00:00", midnight, kNone},
      {" \t\n", "2000-01-01 00:00:00", midnight, kNone},
  };
  for (const auto& c : cases) {
    UserInfo user;
    user.pc_sub = c.link;
    user.class_expire = c.expiry;
    // No value means the subscription can be used, which the table writes as an empty reason.
    const auto reason = subscription::unavailable_reason(user, c.now);
    EXPECT_EQ(reason.value_or(""), c.reason) << "'" << c.link << "' '" << c.expiry << "'";
  }
}

TEST(SubscriptionUpdateTime, IsAddedToTheSettingsKeepingEverythingElse) {
  TempDir dir;
  const auto settings = dir.path() / "configs.json";
  // The time stands between two other keys that are not in alphabetical order, so a writer that
  // sorts the keys or moves the changed one to the end would be noticed.
  ASSERT_TRUE(files::write_atomic(settings, R"({"zeta": 1, "subscriptionUpdatedAt": 5, "alpha": {"x": [1, "两"]}})")
                  .ok());
  // The clock is read before and after the call, and the stored number of milliseconds since the
  // epoch must lie between the two, as its exact value cannot be known.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto stored = subscription::record_updated_at(settings);
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(stored.ok()) << stored.error().text;
  EXPECT_GE(*stored, static_cast<std::uint64_t>(before));
  EXPECT_LE(*stored, static_cast<std::uint64_t>(after));
  // Fixes the written form: two spaces of indentation, CJK text left unescaped and no newline at
  // the end.
  EXPECT_EQ(*files::read_file(settings), "{\n  \"zeta\": 1,\n  \"subscriptionUpdatedAt\": " + std::to_string(*stored) +
                                             ",\n  \"alpha\": {\n    \"x\": [\n      1,\n      \"两\"\n    ]\n  }\n}");
  EXPECT_EQ(permission_bits(settings), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "configs.updated.tmp"));

  // Neither the directory nor the file exists. That counts as empty settings, and the directory is
  // created with access for the owner alone.
  const auto fresh = dir.path() / "new" / "configs.json";
  auto created = subscription::record_updated_at(fresh);
  ASSERT_TRUE(created.ok()) << created.error().text;
  EXPECT_EQ(Json::parse(*files::read_file(fresh)), Json({{"subscriptionUpdatedAt", *created}}));
  EXPECT_EQ(permission_bits(dir.path() / "new"), 0700u);
}

TEST(SubscriptionUpdateTime, RefusesSettingsThatAreNotAnObject) {
  TempDir dir;
  const auto settings = dir.path() / "configs.json";
  struct Case {
    const char* content;
    const char* error_start;
  };
  // The first three are valid JSON of another type, and null is refused like the rest instead of
  // being taken for empty settings. The last two do not parse, so they fail one step earlier, with
  // the reading error.
  const Case cases[] = {
      {"[1, 2]", "subscription update settings must be a JSON object"},
      {"\"text\"", "subscription update settings must be a JSON object"},
      {"null", "subscription update settings must be a JSON object"},
      {"{\"a\": ", "read subscription update settings: "},
      {"", "read subscription update settings: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::write_atomic(settings, c.content).ok());
    auto stored = subscription::record_updated_at(settings);
    ASSERT_FALSE(stored.ok()) << c.content;
    EXPECT_THAT(stored.error().text, StartsWith(c.error_start)) << c.content;
    // The file must stay as it was: writing a new object here would destroy settings that could
    // still be repaired.
    EXPECT_EQ(*files::read_file(settings), c.content);
  }
  // Only a missing file may be taken as a fresh start. Other reading errors, here a directory in
  // place of the file and a file in place of the directory, are reported.
  EXPECT_EQ(subscription::record_updated_at(dir.path()).error().text,
            "read subscription update settings: Is a directory");
  ASSERT_TRUE(files::write_atomic(dir.path() / "file", "x").ok());
  EXPECT_EQ(subscription::record_updated_at(dir.path() / "file" / "configs.json").error().text,
            "read subscription update settings: Not a directory");
}

// A modification time well in the past, with a fraction of a second that a
// copy at second precision would lose.
std::filesystem::file_time_type set_old_time(const std::filesystem::path& path) {
  const auto old = std::filesystem::file_time_type::clock::now() - 30h - 123456789ns;
  std::filesystem::last_write_time(path, old);
  // Read back instead of returning the requested time, because the file system may store it less
  // precisely.
  return std::filesystem::last_write_time(path);
}

TEST(CachedDns, AddsTheDefaultsKeepingTheModificationTime) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  const std::string original = "mode: rule\n" + std::string(kOneNode);
  // Written readable for others, so that the 0600 expected below must come from the rewrite.
  ASSERT_TRUE(files::write_atomic(path, original, 0644).ok());
  const auto modified = set_old_time(path);

  auto changed = subscription::ensure_cached_dns(path);
  ASSERT_TRUE(changed.ok()) << changed.error().text;
  EXPECT_TRUE(*changed);
  const yaml::Document doc = parse_ok(*files::read_file(path));
  EXPECT_EQ(keys_of(doc.root()), (std::vector<std::string>{"mode", "proxies", "dns"}));
  // The original text is a prefix of the result: the defaults are added at the end and nothing
  // before them is reformatted.
  EXPECT_EQ(*files::read_file(path), original + "dns:\n" + std::string(kDnsDefaults));
  // is_stale judges a subscription by this time. A rewrite that changed it would make nodes from
  // 30 hours ago look newly downloaded, which the last check would show as Fresh.
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
  EXPECT_EQ(permission_bits(path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.yaml.tmp"));
  EXPECT_EQ(subscription::SubscriptionManager::is_stale(path, false), subscription::Freshness::Stale);
}

TEST(CachedDns, LeavesAFileWithDnsUntouched) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  // Written in a way a dump would change, so any rewrite shows.
  const std::string original = "dns: {enable: false}   # provider's own\nproxies: [ {name: a} ]\n";
  ASSERT_TRUE(files::write_atomic(path, original).ok());
  const auto modified = set_old_time(path);
  auto changed = subscription::ensure_cached_dns(path);
  ASSERT_TRUE(changed.ok()) << changed.error().text;
  EXPECT_FALSE(*changed);
  EXPECT_EQ(*files::read_file(path), original);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

TEST(CachedDns, FailuresNameTheirStepAndKeepTheFile) {
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  struct Case {
    const char* content;
    const char* error_start;
  };
  // The table holds pointers to characters, so this string needs a name and must outlive it.
  const std::string merge_chain = testing::merge_chain(65) + std::string(kOneNode);
  const Case cases[] = {
      {"proxies: [unterminated\n", "invalid cached subscription YAML: invalid yaml: "},
      {merge_chain.c_str(), "invalid cached subscription YAML: yaml merges nest deeper than 64 levels"},
      {"- a\n- b\n", "cached subscription must be a YAML mapping"},
      {"just text\n", "cached subscription must be a YAML mapping"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(files::write_atomic(path, c.content).ok());
    auto changed = subscription::ensure_cached_dns(path);
    ASSERT_FALSE(changed.ok()) << c.content;
    EXPECT_THAT(changed.error().text, StartsWith(c.error_start)) << c.content;
    EXPECT_EQ(*files::read_file(path), c.content);
  }
  // Here a missing file is an error, whereas has_cached_subscription answers false for one.
  EXPECT_EQ(subscription::ensure_cached_dns(dir.path() / "missing.yaml").error().text,
            "read cached subscription: No such file or directory");

  ASSERT_TRUE(files::write_atomic(path, kOneNode).ok());
  // A directory under the temporary file's name makes the very first write fail, before the
  // subscription itself is touched.
  ASSERT_TRUE(files::create_dirs(dir.path() / "config.yaml.tmp").ok());
  EXPECT_EQ(subscription::ensure_cached_dns(path).error().text, "write cached subscription DNS: Is a directory");
  EXPECT_EQ(*files::read_file(path), kOneNode);
}

TEST(StaleFiles, OnlyBackupsAreRemoved) {
  TempDir dir;
  // A name is removed when it ends in .bak, .bak2 or .bak3, even with nothing before the dot. The
  // last entry is not valid UTF-8, so the comparison must not depend on converting the name to
  // text.
  const std::vector<std::string> removed = {"config.yaml.bak", "config.yaml.bak2", "config.yaml.bak3", ".bak",
                                            "\xff\xfe.bak"};
  // Near misses that must stay: another digit, a longer ending, no dot, the temporary file and
  // upper case.
  const std::vector<std::string> kept = {"config.yaml", "config.yaml.bak4", "config.bakx", "bak", "config.yaml.tmp",
                                         "config.BAK"};
  for (const auto& name : removed) ASSERT_TRUE(files::write_atomic(dir.path() / name, "x").ok());
  for (const auto& name : kept) ASSERT_TRUE(files::write_atomic(dir.path() / name, "x").ok());
  // A directory is kept even when its name ends like a backup's.
  ASSERT_TRUE(files::create_dirs(dir.path() / "folder.bak").ok());

  subscription::cleanup_stale_files(dir.path());
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.bak"));

  // A directory that does not exist must be accepted quietly; an exception from the listing would
  // fail the test.
  subscription::cleanup_stale_files(dir.path() / "missing");
}

}  // namespace
}  // namespace quorvel
