/*
 * Runs the settings commands through TestApp and checks their replies together with the three
 * places a setting can live: configs.json, the core's config.yaml and the flags in the application
 * state. get_app_config merges these into one snapshot, so it serves as the main probe. Files that
 * setup must find are written before setup is called, and a restart is played by building a second
 * TestApp on the same directory.
 */
#include <algorithm>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "context/app_state.h"
#include "support/test_app.h"
#include "util/files.h"

namespace quorvel {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::permission_bits;
using testing::TempDir;
using testing::TestApp;
using nlohmann::json;

std::filesystem::path configs_json(const TestApp& t) { return t.data_dir() / "tessaly-configs" / "configs.json"; }
std::filesystem::path core_config(const TestApp& t) { return t.data_dir() / "clash-configs" / "config.yaml"; }

// Creates missing parent directories, so it also works before setup has made them. A failed ASSERT
// leaves only this helper, and the calling test carries on.
void write(const std::filesystem::path& path, const std::string& content) {
  ASSERT_TRUE(files::create_dirs(path.parent_path()).ok());
  ASSERT_TRUE(files::write_atomic(path, content).ok());
}

TEST(Settings, FirstInitCreatesPrivateDirectoriesAndTheDefaultCoreConfigOnce) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  const auto first = t.invoke("init_app");
  ASSERT_TRUE(first.ok) << first.value;

  // The secret is random, so it is checked by its form, 32 lower-case hex digits, and then reused
  // to build the expected reply and file.
  const std::string secret = first.value["secret"];
  EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(first.value, (json{{"state", {{"alert", false}}},
                               {"init", ""},
                               {"dataDir", t.data_dir().string()},
                               {"configPath", core_config(t).string()},
                               {"secret", secret}}));
  // Mode 0700 keeps other users of the machine out of the directories; the file inside, which
  // holds the secret, is 0600.
  for (const auto& dir : {t.data_dir(), t.data_dir() / "clash-configs", t.data_dir() / "tessaly-configs"}) {
    EXPECT_EQ(permission_bits(dir), 0700u) << dir;
  }
  EXPECT_EQ(permission_bits(core_config(t)), 0600u);
  // The secret stands in quotes because one made up of digits alone would otherwise be read back
  // as a number, and a number is not accepted as a secret.
  EXPECT_EQ(*files::read_file(core_config(t)),
            "port: 4780\nsocks-port: 4781\nallow-lan: false\nmode: direct\nlog-level: info\n"
            "external-controller: 127.0.0.1:4788\nsecret: \"" + secret + "\"\nproxies: []\n"
            "proxy-groups: []\nrules:\n  - MATCH,DIRECT\n");

  // init_app writes the default only when the file is missing, so a changed file must survive the
  // second call untouched.
  write(core_config(t), "edited: true\n");
  ASSERT_TRUE(t.invoke("init_app").ok);
  EXPECT_EQ(*files::read_file(core_config(t)), "edited: true\n");
}

TEST(Settings, ControllerSecretComesFromTheCoreConfigWhenItHasOne) {
  struct Case {
    const char* config;
    const char* expected;  // nullptr: a fresh random secret
  };
  // Only a non-empty YAML string is taken over. Thus "123" in quotes is kept while a bare 123 is a
  // number and gets replaced, and the !!str tag keeps 0123 as text with its leading zero. A file
  // that does not parse is treated like one without a secret.
  const Case cases[] = {
      {"secret: \"kept-secret\"\n", "kept-secret"},
      {"secret: !!str 0123\n", "0123"},
      {"secret: ''\n", nullptr},
      {"secret: [a, b]\n", nullptr},
      {"port: 4780\n", nullptr},
      {"secret: \"unterminated\n", nullptr},
      {"secret: plain-word\n", "plain-word"},
      {"secret: \"123\"\n", "123"},
      {"secret: null\n", nullptr},
      {"secret: true\n", nullptr},
      {"secret: 123\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    auto data = std::make_shared<TempDir>();
    // Must be on disk before setup runs, which is why the directory is created first and then
    // shared with the app.
    write(data->path() / "clash-configs" / "config.yaml", c.config);
    TestApp t(data, {});
    ASSERT_TRUE(t.setup().ok());
    const std::string secret = t.invoke("get_app_config").value["secret"];
    if (c.expected != nullptr) {
      EXPECT_EQ(secret, c.expected);
    } else {
      EXPECT_TRUE(std::regex_match(secret, std::regex("[0-9a-f]{32}"))) << secret;
    }
  }
}

TEST(Settings, SnapshotLayersDefaultsFileAndLiveValues) {
  TestApp t;
  // Mixes usable values, a wrong type, an impossible time, an unknown key and two keys that have a
  // live counterpart, so that each layer shows up in one snapshot.
  write(configs_json(t), R"({"autoConnect": "true", "holdProxy": true, "proxyMode": "global",
      "httpPort": 1, "systemProxy": true, "allowLan": true, "subscriptionUpdatedAt": -5, "custom": [1]})");
  ASSERT_TRUE(t.setup().ok());
  const json snapshot = t.invoke("get_app_config").value;

  // json sorts its keys, hence the alphabetical list. The unknown key "custom" is passed through
  // from the file.
  std::vector<std::string> keys;
  for (const auto& [key, value] : snapshot.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAreArray({"allowLan", "autoConnect", "controllerPort", "core", "currentProfile", "currentProxy",
                                      "currentSelector", "custom", "holdProxy", "httpPort", "launchMinimized",
                                      "proxyMode", "secret", "socksPort", "startWithSystem", "subscriptionAvailable", "subscriptionNotice",
                                      "subscriptionUpdatedAt", "systemProxy"}));
  EXPECT_EQ(snapshot["autoConnect"], false) << "a string is not a boolean";
  EXPECT_EQ(snapshot["holdProxy"], true);
  EXPECT_EQ(snapshot["proxyMode"], "global");
  EXPECT_EQ(snapshot["httpPort"], 1) << "file keys replace defaults";
  EXPECT_EQ(snapshot["systemProxy"], false) << "live value wins over the file";
  EXPECT_EQ(snapshot["allowLan"], false) << "live value wins over the file";
  // A negative time is not accepted and reads as null, the same as never updated.
  EXPECT_EQ(snapshot["subscriptionUpdatedAt"], nullptr);
  // The controller port is given as a string, whereas the other two ports are numbers.
  EXPECT_EQ(snapshot["controllerPort"], "4788");
  EXPECT_EQ(snapshot["socksPort"], 4781);
  EXPECT_EQ(snapshot["currentProfile"], core_config(t).string());
  EXPECT_EQ(snapshot["currentSelector"], "Proxy");
  EXPECT_EQ(snapshot["subscriptionNotice"], nullptr);
  EXPECT_EQ(snapshot["subscriptionAvailable"], false);
  EXPECT_EQ(snapshot["core"], (json{{"ready", false}, {"starting", false}, {"error", nullptr},
                                    {"conflicts", json::array()}, {"errorId", 0}}));

  // Changed while the app is running: the next snapshot shows the new value, so the file is read
  // again for the call and not cached from setup.
  write(configs_json(t), R"({"subscriptionUpdatedAt": 1765700000000})");
  EXPECT_EQ(t.invoke("get_app_config").value["subscriptionUpdatedAt"], 1765700000000);
}

TEST(Settings, CorruptSettingsReadAsDefaultsAndTheNextWriteReplacesThem) {
  // An array, broken JSON, a JSON string and an empty file have in common that they hold no object
  // to read settings from.
  for (const char* corrupt : {"[1, 2, 3]", "{not json", "\"text\"", ""}) {
    SCOPED_TRACE(corrupt);
    TestApp t;
    write(configs_json(t), corrupt);
    ASSERT_TRUE(t.setup().ok());
    const json snapshot = t.invoke("get_app_config").value;
    EXPECT_EQ(snapshot["autoConnect"], false);
    EXPECT_EQ(snapshot["holdProxy"], false);

    ASSERT_TRUE(t.invoke("set_auto_connect", {{"enabled", true}}).ok);
    // The write starts from an empty object and adds just the key being set, so defaults do not
    // leak into the file.
    EXPECT_EQ(json::parse(*files::read_file(configs_json(t))), (json{{"autoConnect", true}}));
    EXPECT_EQ(*files::read_file(configs_json(t)), "{\n  \"autoConnect\": true\n}");
  }
}

TEST(Settings, HoldProxySurvivesARestartAndAutoConnectSeedsResumeAfterLogin) {
  auto data = std::make_shared<TempDir>();
  {
    // The inner scope ends this app before the second one opens the same directory.
    TestApp first(data, {});
    ASSERT_TRUE(first.setup().ok());
    EXPECT_FALSE(first.app().state().hold_proxy.get());
    ASSERT_TRUE(first.invoke("set_hold_proxy", {{"enabled", true}}).ok);
    EXPECT_TRUE(first.app().state().hold_proxy.get());
    ASSERT_TRUE(first.invoke("set_auto_connect", {{"enabled", true}}).ok);
    EXPECT_FALSE(first.app().state().resume_after_login.get()) << "only the file changes";
  }
  TestApp restarted(data, {});
  ASSERT_TRUE(restarted.setup().ok());
  EXPECT_TRUE(restarted.app().state().hold_proxy.get());
  // Setup copies the stored autoConnect into this flag, which the command itself left alone.
  EXPECT_TRUE(restarted.app().state().resume_after_login.get());
  // set_keep_alive acts on the same flag and the same stored key as set_hold_proxy.
  ASSERT_TRUE(restarted.invoke("set_keep_alive", {{"enabled", false}}).ok);
  EXPECT_FALSE(restarted.app().state().hold_proxy.get());
  EXPECT_EQ(restarted.invoke("get_app_config").value["holdProxy"], false);
}

TEST(Settings, WriteFailuresReturnTheOsTextAndKeepTheInMemoryFlag) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  // A directory where the file should be makes every write fail.
  ASSERT_TRUE(files::create_dirs(configs_json(t)).ok());
  const auto reply = t.invoke("set_hold_proxy", {{"enabled", true}});
  ASSERT_FALSE(reply.ok);
  EXPECT_EQ(reply.value, "Is a directory");
  // The flag changes before the file is written and is not rolled back when the write fails.
  EXPECT_TRUE(t.app().state().hold_proxy.get());

  EXPECT_FALSE(t.invoke("set_auto_connect", {{"enabled", true}}).ok);
  for (const auto& [event, payload] : t.shell().page_events()) {
    EXPECT_NE(event, "connection-changed") << "no event after a failed write";
  }
}

TEST(Settings, AutoConnectAnnouncesTheConnectionStateToPageAndListeners) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  // get() blocks until the listener has run, so the test does not depend on which thread delivers
  // the event. A second delivery would make set_value throw.
  std::promise<json> heard;
  t.app().events().listen("connection-changed", [&heard](const json& payload) { heard.set_value(payload); });
  ASSERT_TRUE(t.invoke("set_auto_connect", {{"enabled", true}}).ok);
  // The payload is the connection state, not the value just set: enabling auto-connect while
  // disconnected announces false.
  EXPECT_EQ(heard.get_future().get(), false);
  const auto events = t.shell().page_events();
  // Page events carry their payload as serialised text, so this looks for the string "false",
  // while the listener above received a json value.
  EXPECT_NE(std::find(events.begin(), events.end(), std::pair<std::string, std::string>{"connection-changed", "false"}),
            events.end());
}

TEST(Settings, AutoLaunchInstallsTheEntryAndStoresTheChoice) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  EXPECT_EQ(t.invoke("is_auto_launch_enabled").value, false);
  ASSERT_TRUE(t.invoke("set_auto_launch", {{"enabled", true}}).ok);
  EXPECT_EQ(t.invoke("is_auto_launch_enabled").value, true);
  EXPECT_TRUE(std::filesystem::exists(t.data_dir() / ".config" / "autostart" / "com.quorvel.desktop.desktop"));
  EXPECT_EQ(t.invoke("get_app_config").value["startWithSystem"], true);

  // A failing facility stores nothing.
  ASSERT_TRUE(t.invoke("set_auto_launch", {{"enabled", false}}).ok);
  // With a plain file named .config, the autostart directory can no longer be created beneath it,
  // so enabling fails.
  std::filesystem::remove_all(t.data_dir() / ".config");
  write(t.data_dir() / ".config", "not a directory");
  const auto failed = t.invoke("set_auto_launch", {{"enabled", true}});
  ASSERT_FALSE(failed.ok);
  EXPECT_THAT(failed.value.get<std::string>(), HasSubstr("enable launch at login: "));
  // Still the false stored by the successful disable above.
  EXPECT_EQ(t.invoke("get_app_config").value["startWithSystem"], false);
}

TEST(Settings, TrafficDisplayIsAProcessSwitch) {
  TestApp t;
  ASSERT_TRUE(t.setup().ok());
  EXPECT_EQ(t.invoke("is_traffic_display_enabled").value, true);
  ASSERT_TRUE(t.invoke("set_traffic_display", {{"enabled", false}}).ok);
  EXPECT_EQ(t.invoke("is_traffic_display_enabled").value, false);
  ASSERT_TRUE(t.invoke("set_traffic_display", {{"enabled", true}}).ok);
  // Two successful switches have gone by, and the settings file was never created.
  EXPECT_FALSE(std::filesystem::exists(configs_json(t))) << "not persisted";
}

TEST(Settings, UpdatePlatformNamesNoDownloadOutsideMacos) {
  TestApp t;
#if defined(__APPLE__)
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(t.invoke("get_update_platform").value.get<std::string>().rfind("macos-", 0), 0u);
#else
  EXPECT_EQ(t.invoke("get_update_platform").value, "unsupported") << "answered even before setup";
#endif
}

}  // namespace
}  // namespace quorvel
