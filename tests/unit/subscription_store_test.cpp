#include <gtest/gtest.h>

#include "subscription/subscription.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quorvel {
namespace {

using testing::TempDir;

TEST(SubscriptionStore, ExtensionReplacementTakesTheTextAfterTheLastDot) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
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
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "clash-configs" / "config.direct.tmp"));
}

TEST(SubscriptionStore, DirectConfigFailuresNameTheirStep) {
  TempDir dir;
  ASSERT_TRUE(files::write_atomic(dir.path() / "file", "x").ok());
  const Status no_dir = subscription::write_direct_config(dir.path() / "file" / "config.yaml", "s");
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().text, "create direct configuration directory: Not a directory");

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
  const Case cases[] = {
      {"proxies:\n  - {name: a, type: ss, server: s, port: 1, cipher: c, password: p}\n", true},
      {"proxy-providers:\n  p: {type: http, url: x}\n", true},
      {"proxies: !!seq [{name: a}]\n", true},
      {"base: &nodes [{name: a}]\nproxies: *nodes\n", true},
      {"proxies: []\nproxy-groups: []\n", false},
      {"proxies: []\nproxy-providers: {}\n", false},
      {"proxies: {a: 1}\n", false},
      {"- proxies\n", false},
      {"proxies: [unterminated\n", false},
  };
  TempDir dir;
  const auto path = dir.path() / "config.yaml";
  for (const auto& c : cases) {
    ASSERT_TRUE(files::write_atomic(path, c.content).ok());
    EXPECT_EQ(subscription::has_cached_subscription(path), c.has_nodes) << c.content;
  }
  EXPECT_FALSE(subscription::has_cached_subscription(dir.path() / "missing.yaml"));
}

}  // namespace
}  // namespace quorvel
